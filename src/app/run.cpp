#include "app/run.hpp"

#include "config/settings_file.hpp"
#include "platform/paths.hpp"
#include "state/app_state.hpp"
#include "runtime/real_clock.hpp"

namespace qv::app {

int run() {
  // The desktop shell is not assembled yet: the start ends once the settings
  // are loaded (and migrated) and held in the application state.
  config::Settings settings = config::load_settings(platform::Paths::from_process());
  runtime::RealClock clock;
  state::AppState app_state(clock);
  app_state.store_settings(std::move(settings));
  return 0;
}

}  // namespace qv::app
