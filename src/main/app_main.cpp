#include "main/app_main.hpp"

#include "core/crash/crash_options.hpp"
#include "core/crash/crash_reporter.hpp"
#include "core/env/env_source.hpp"
#include "core/env/paths.hpp"
#include "core/log/log.hpp"
#include "core/log/startup.hpp"
#include "main/linux_program.hpp"

namespace qv {
namespace {
constexpr std::string_view kTarget = "murmelin";
}

int app_main() {
  const env::ProcessEnv env;
  const env::Paths paths = env::Paths::from_process();

  log::start_logging(paths, env);

  crash::CrashOptions crash_options = crash::default_crash_options(paths, env);
  QV_INFO(kTarget, "{}", crash::crash_init_message(crash_options.endpoint));
  auto crash_guard = crash::init_crash_reporting(std::move(crash_options));

  QV_INFO(kTarget, "Starting Quillvox...");

  const int code = run_linux_program();

  crash_guard.reset();
  log::flush();
  return code;
}

}  // namespace qv
