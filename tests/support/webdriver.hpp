// A small WebDriver client for the whole-program tests: starts WebKitWebDriver
// on a free loopback port, opens a session that launches the program under
// test, and finds, reads and clicks elements of the window it drives.
//
// Threading: one thread. Lifetime: the destructor ends the session (the
// driver stops the program) and then the driver. Failure: calls answer
// false/none and keep the driver's error text in last_error(); every wait is
// bounded by its limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

class WebDriver {
 public:
  // `env` ("NAME=value" entries) is the driver's environment, which the
  // program it launches inherits; its output goes to `log`.
  WebDriver(const std::vector<std::string>& env, const std::filesystem::path& log);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool started() const { return port_ != 0; }
  // Launches `binary` with `args` and drives the window it hands over.
  bool start_session(const std::string& binary, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit);
  void end_session();

  // The first element matching the CSS selector, polled until `limit`.
  std::optional<std::string> wait_for(const std::string& css, std::chrono::milliseconds limit);
  // The first element matching `css` whose rendered text contains `text`.
  std::optional<std::string> wait_for_text(const std::string& css, const std::string& text,
                                           std::chrono::milliseconds limit);
  bool click(const std::string& element);
  // The element's rendered text / an attribute (none when absent).
  std::optional<std::string> text(const std::string& element);
  std::optional<std::string> attribute(const std::string& element, const std::string& name);
  // Types `keys` into the element.
  bool send_keys(const std::string& element, const std::string& keys);
  // Runs `script` (a function body; `arguments` as WebDriver passes them)
  // and answers its result as JSON text.
  std::optional<std::string> execute(const std::string& script);

  // Writes the window's picture (PNG) to `path`.
  bool screenshot(const std::filesystem::path& path);

  const std::string& last_error() const { return error_; }
  // The process the driver launched (the program under test), or -1.
  pid_t launched_pid() const;

 private:
  // One command: the response's "value" member as JSON text, or none.
  std::optional<std::string> command(const char* method, const std::string& path, const std::string& body,
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));

  pid_t pid_ = -1;
  int port_ = 0;
  std::string session_;
  std::string error_;
};

}  // namespace qv::test
