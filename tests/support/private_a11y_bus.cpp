#include "support/private_a11y_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/text_fixture.hpp"

namespace qv::test {
namespace {

// The registry's process, asked of the bus itself (0 when none runs).
pid_t registry_pid(const std::string& address) {
  const std::string cmd = "gdbus call --address '" + address +
                          "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                          " --method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.atspi.Registry"
                          " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  int pid = 0;
  if (std::fscanf(p, "(uint32 %d", &pid) != 1) pid = 0;
  pclose(p);
  return pid > 1 ? pid : 0;
}

}  // namespace

PrivateA11yBus::PrivateA11yBus() {
  const std::string socket = (dir_ / "a11y-bus").string();
  address_ = "unix:path=" + socket;
  // The bus hands the address on to the registry it starts.
  env_.emplace("AT_SPI_BUS_ADDRESS", address_);
  const std::string listen = "--address=" + address_;
  bus_ = fork();
  if (bus_ == 0) {
    // Neither the bus nor the registry may hold the test's output open.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    execlp("dbus-daemon", "dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf", "--nofork",
           listen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (bus_ > 0 && !eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) stop();
}

PrivateA11yBus::~PrivateA11yBus() { stop(); }

void PrivateA11yBus::stop() {
  if (bus_ <= 0) return;  // never kill(-1): that would signal every process
  resume();
  const pid_t registry = registry_pid(address_);
  ::kill(bus_, SIGTERM);
  if (!eventually([&] { return ::waitpid(bus_, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5))) {
    ::kill(bus_, SIGKILL);
    ::waitpid(bus_, nullptr, 0);
  }
  bus_ = -1;
  if (registry > 0) ::kill(registry, SIGTERM);
}

void PrivateA11yBus::pause() {
  if (bus_ > 1) ::kill(bus_, SIGSTOP);
}

void PrivateA11yBus::resume() {
  if (bus_ > 1) ::kill(bus_, SIGCONT);
}

}  // namespace qv::test
