// Launch at login through an XDG autostart entry for the current user:
// $XDG_CONFIG_HOME/autostart/<id>.desktop. Enabled = the file exists and is
// not marked Hidden. Any thread (plain file operations).
#pragma once

#include <filesystem>
#include <string>

#include "platform/shell.hpp"

namespace qv::platform::gtk {

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path file, std::string exec, std::string name);
  Status enable() override;
  Status disable() override;
  std::expected<bool, std::string> is_enabled() const override;

 private:
  std::filesystem::path file_;
  std::string exec_;
  std::string name_;
};

}  // namespace qv::platform::gtk
