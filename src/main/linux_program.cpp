// The GTK shell gets the process's own arguments, read back from /proc, as
// the entry point does not pass them.
#include "main/linux_program.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "platform/linux/evdev_touch_source.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/logind_power_assertions.hpp"
#include "platform/linux/logind_wake.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/xi2_input_monitor.hpp"
#include "runtime/real_clock.hpp"

namespace qv {

int run_linux_program() {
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
  platform::linux_backend::PulseAudioInput audio_input;
  runtime::RealClock clock;
  platform::linux_backend::LinuxDesktop desktop(clock);
  platform::linux_backend::Xi2InputMonitor input_monitor;
  platform::linux_backend::EvdevTouchSource touchpads;
  platform::linux_backend::LogindWake wake;
  app::RunOptions options;
  options.paths = env::Paths::from_process();
  options.power = &power;
  options.audio_input = &audio_input;
  options.desktop.emplace(desktop.ports());
  options.input = {&input_monitor, &touchpads, &wake};
  auto shell = platform::gtk::make_linux_shell(static_cast<int>(args.size()), argv.data());
  return app::run_with(*shell, std::move(options));
}

}  // namespace qv
