// An accessibility bus of the test's own (a dbus-daemon with the AT-SPI bus
// configuration), named to every AT-SPI client started after it through
// AT_SPI_BUS_ADDRESS, so that a test can take it away mid-session. The
// registry the bus starts on demand is ended with it. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

class PrivateA11yBus {
 public:
  PrivateA11yBus();  // starts the bus and sets AT_SPI_BUS_ADDRESS; check started()
  ~PrivateA11yBus();  // stops it (if still running) and puts AT_SPI_BUS_ADDRESS back
  PrivateA11yBus(const PrivateA11yBus&) = delete;
  PrivateA11yBus& operator=(const PrivateA11yBus&) = delete;

  bool started() const { return bus_ > 0; }
  const std::string& address() const { return address_; }
  // Ends the registry and the bus; their clients lose the connection.
  void stop();
  // Stops the bus process (it accepts connections and answers nothing) and
  // lets it go on.
  void pause();
  void resume();

 private:
  TempDir dir_;
  std::string address_;
  std::optional<ScopedEnv> env_;
  pid_t bus_ = -1;
};

}  // namespace qv::test
