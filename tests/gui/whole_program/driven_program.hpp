// The real program on a fresh home, started by WebKitWebDriver in its test
// mode, for tests that use it as a person would. Every wait is bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"
#include "support/webdriver.hpp"

namespace qv::gui {

class DrivenProgram {
 public:
  // `env` is added to (and overrides) this process's environment.
  explicit DrivenProgram(const std::map<std::string, std::string>& env = {});

  // Makes `script` the home's web browser (the default handler of http and
  // https links): it is run with the address the program opens.
  void install_browser(const std::string& script);
  // The addresses handed to the browser so far, one a line.
  std::string opened_urls() const;

  // Starts the driver and the program; false with the reason in error().
  bool start(std::chrono::milliseconds limit);
  test::WebDriver& driver() { return *driver_; }
  const std::filesystem::path& home() const { return home_.path(); }
  // Where the program keeps auth.json, and its settings file.
  std::filesystem::path data_dir() const { return home_ / "data" / "com.murmelin.app"; }
  std::filesystem::path settings_file() const { return home_ / "config" / "Quillvox" / "settings.json"; }
  // Every log file of the program and the driver's output, for failure messages.
  std::string logs() const;
  std::string error() const { return driver_ ? driver_->last_error() : "driver not made"; }

 private:
  test::TempDir home_;
  std::vector<std::string> env_;
  std::unique_ptr<test::WebDriver> driver_;
};

}  // namespace qv::gui
