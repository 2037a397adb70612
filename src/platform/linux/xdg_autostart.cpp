#include "platform/linux/xdg_autostart.hpp"

#include <fstream>
#include <sstream>

namespace qv::platform::gtk {

XdgAutostart::XdgAutostart(std::filesystem::path file, std::string exec, std::string name)
    : file_(std::move(file)), exec_(std::move(exec)), name_(std::move(name)) {}

Status XdgAutostart::enable() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + file_.parent_path().string() + ": " + ec.message());
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    // Exec quoting of the Desktop Entry rules: inside quotes, \ " ` $ are escaped.
    std::string quoted;
    for (char c : exec_) {
      if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
      quoted += c;
    }
    out << "[Desktop Entry]\nType=Application\nName=" << name_ << "\nExec=\"" << quoted
        << "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!out) return std::unexpected("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, file_, ec);
  if (ec) return std::unexpected("cannot write " + file_.string() + ": " + ec.message());
  return {};
}

Status XdgAutostart::disable() {
  std::error_code ec;
  std::filesystem::remove(file_, ec);
  if (ec) return std::unexpected("cannot remove " + file_.string() + ": " + ec.message());
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() const {
  std::ifstream in(file_);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (line == "Hidden=true") return false;
  return true;
}

}  // namespace qv::platform::gtk
