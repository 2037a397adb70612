// The real program on a fresh home, started by WebKitWebDriver in its test
// mode, for tests that use it as a person would. Every wait is bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>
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
  // Call before start: the program then runs under a small shell that keeps
  // its exit status (128 + signal when a signal ended it).
  void keep_exit_status() { keep_exit_status_ = true; }
  // The program's process, and once it has ended its exit status.
  pid_t program_pid() const;
  std::optional<int> exit_status() const;
  // Reports the program wrote about its own crashes.
  std::vector<std::filesystem::path> crash_reports() const;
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
  bool keep_exit_status_ = false;
  std::unique_ptr<test::WebDriver> driver_;
};

}  // namespace qv::gui
