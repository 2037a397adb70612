#include "driven_program.hpp"

#include <fstream>

#include "build_paths.hpp"

extern char** environ;

namespace qv::gui {

namespace fs = std::filesystem;

DrivenProgram::DrivenProgram(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  fs::create_directories(home_ / "run");
  fs::permissions(home_ / "run", fs::perms::owner_all);
  env["HOME"] = home_.path().string();
  env["XDG_CONFIG_HOME"] = (home_ / "config").string();
  env["XDG_DATA_HOME"] = (home_ / "data").string();
  env["XDG_STATE_HOME"] = (home_ / "state").string();
  env["XDG_RUNTIME_DIR"] = (home_ / "run").string();
  env["QUILLVOX_WEBVIEW_CONSOLE"] = "1";
  env["QUILLVOX_TEST_AUTOMATION"] = "1";
  env["SILERO_VAD_MODEL_PATH"] = std::string(QV_SOURCE_DIR) + "/assets/models/silero_vad.onnx";
  for (const auto& [k, v] : extra) env[k] = v;
  for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
}

void DrivenProgram::install_browser(const std::string& script) {
  const fs::path exe = home_ / "browser.sh";
  test::write_file(exe, "#!/bin/sh\necho \"$1\" >> \"$HOME/opened-urls\"\n" + script);
  fs::permissions(exe, fs::perms::owner_all);
  test::write_file(home_ / "data" / "applications" / "qv-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + exe.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  test::write_file(home_ / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=qv-test-browser.desktop\n"
                   "x-scheme-handler/https=qv-test-browser.desktop\n");
}

std::string DrivenProgram::opened_urls() const {
  return fs::exists(home_ / "opened-urls") ? test::read_file(home_ / "opened-urls") : "";
}

bool DrivenProgram::start(std::chrono::milliseconds limit) {
  driver_ = std::make_unique<test::WebDriver>(env_, home_ / "driver.log");
  if (!driver_->started()) return false;
  std::string binary = (fs::path(QV_BINARY_DIR) / "quillvox").string();
  if (keep_exit_status_) {
    const fs::path shell = home_ / "keep-exit-status.sh";
    // A driver that ends the shell ends the program too.
    test::write_file(shell, "#!/bin/sh\n\"" + binary + "\" \"$@\" &\nc=$!\n" +
                                "trap 'kill $c 2>/dev/null; wait $c; exit 143' TERM INT\n" +
                                "wait $c\necho $? > \"$HOME/exit-status\"\n");
    fs::permissions(shell, fs::perms::owner_all);
    binary = shell.string();
  }
  return driver_->start_session(binary, {}, limit);
}

pid_t DrivenProgram::program_pid() const {
  const pid_t launched = driver_ ? driver_->launched_pid() : -1;
  if (!keep_exit_status_ || launched <= 0) return launched;
  std::ifstream in("/proc/" + std::to_string(launched) + "/task/" + std::to_string(launched) + "/children");
  pid_t child = -1;
  return in >> child ? child : -1;
}

std::optional<int> DrivenProgram::exit_status() const {
  const fs::path f = home_ / "exit-status";
  if (!fs::exists(f)) return std::nullopt;
  try {
    return std::stoi(test::read_file(f));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<fs::path> DrivenProgram::crash_reports() const {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home_ / "state" / "Quillvox" / "crashes", ec)) out.push_back(e.path());
  return out;
}

std::string DrivenProgram::logs() const {
  std::string all;
  const fs::path log_dir = home_ / "state" / "Quillvox";
  if (fs::exists(log_dir))
    for (const auto& e : fs::directory_iterator(log_dir))
      if (e.path().extension() == ".log") all += test::read_file(e.path());
  if (fs::exists(home_ / "driver.log")) all += "--- driver and program output ---\n" + test::read_file(home_ / "driver.log");
  return all;
}

}  // namespace qv::gui
