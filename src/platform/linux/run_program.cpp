// The program's application entry on Linux: the GTK shell with the process's
// own arguments (read back from /proc, as the entry point does not pass them)
// and logind power assertions.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/logind_power_assertions.hpp"

namespace qv::app {

int run() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("quillvox");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  platform::linux_backend::LogindPowerAssertions power;
  RunOptions options;
  options.paths = platform::Paths::from_process();
  options.power = &power;
  auto shell = platform::gtk::make_linux_shell(static_cast<int>(args.size()), argv.data());
  return run_with(*shell, std::move(options));
}

}  // namespace qv::app
