// Sets up crash reporting the way the program does (folders from the
// environment), logs its working folder and crashes, or with "wait" waits to
// be killed. Prints "ready" once the handlers are in place.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/crash/crash_options.hpp"
#include "core/crash/crash_reporter.hpp"
#include "core/env/env_source.hpp"
#include "core/env/paths.hpp"
#include "core/log/log.hpp"

namespace {
// Volatile pointer, so the faulting store is done at any optimisation level.
volatile int* volatile g_null = nullptr;

[[gnu::noinline]] void crash_here() { *g_null = 1; }
}  // namespace

int main(int argc, char** argv) {
  ::alarm(20);  // bounded even when the parent goes away
  const qv::env::ProcessEnv env;
  const auto paths = qv::env::Paths::from_process();
  auto guard = qv::crash::init_crash_reporting(qv::crash::default_crash_options(paths, env));
  if (!guard->handlers_installed()) return 2;
  QV_INFO("murmelin", "Working in {}", std::filesystem::current_path().string());
  std::puts("ready");
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
    for (;;) ::pause();
  }
  crash_here();
  return 3;
}
