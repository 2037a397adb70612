// A program on the real desktop shell that updates itself and restarts, as an
// installed copy does after an update: started as <install>/bin/probe with
// <install>/VERSION "1", its setup swaps in a tree whose VERSION is "2" and
// asks the shell to restart; started again (same process, new image), it
// records version 2 and exits. Every start appends "start <version> <pid>" to
// the file named by QV_PROBE_LOG. QV_PROBE_APP_ID is the single-instance name.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/linux_shell.hpp"
#include "updater/installer.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_version(const fs::path& install) {
  std::ifstream in(install / "VERSION");
  std::string v;
  std::getline(in, v);
  return v;
}

// Stages a copy of the install folder carrying VERSION 2 and swaps it in.
bool install_version_two(const fs::path& install) {
  const fs::path staging = install.parent_path() / "staging";
  std::error_code ec;
  fs::copy(install, staging, fs::copy_options::recursive, ec);
  if (ec) return false;
  std::ofstream(staging / "VERSION") << "2\n";
  if (!qv::updater::swap_into_place(staging, install)) return false;
  fs::remove_all(staging, ec);  // the old tree, which holds the running file
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = std::getenv("QV_PROBE_LOG");
  const char* app_id = std::getenv("QV_PROBE_APP_ID");
  if (!log_path || !app_id) return 2;
  const fs::path install = fs::read_symlink("/proc/self/exe").parent_path().parent_path();

  auto shell = qv::platform::gtk::make_linux_shell(argc, argv);
  qv::platform::ShellConfig config;
  config.application_id = app_id;
  qv::platform::ShellHooks hooks;
  hooks.setup = [&](qv::platform::Shell& s) -> qv::platform::Status {
    const std::string version = read_version(install);
    std::ofstream(log_path, std::ios::app) << "start " << version << " " << getpid() << "\n";
    if (version == "1") {
      if (!install_version_two(install)) return std::unexpected("swap failed");
      s.restart();
    } else {
      s.exit(0);
    }
    return {};
  };
  return shell->run(config, std::move(hooks));
}
