// Typing 1000 mixed characters (ASCII, CJK, emoji) into the GTK text
// fixture's entry by each means, and by keys: characters on the layout, and
// characters that need spare keycodes. The time is until the entry holds the
// text exactly; the counter `posted_ms` is until the injector returned (every
// key event taken by the X server), the part the program controls; the rest
// is the application digesting its keys. Once an accessibility client has
// spoken to the application (the Accessibility case does), GTK's bridge
// reports every key to the accessibility registry in a blocking call, which
// makes digesting several times slower; filter the cases to compare either
// state. Run inside
// tests/gui/desktop-session with the fixture built (build/tests/qv_text_fixture).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include "build_paths.hpp"
#include "core/text/utf8.hpp"
#include "desktop/focus_queries.hpp"
#include "injector/text_injector.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "runtime/real_clock.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::injector::InjectionMethod;

std::string text_from(std::u32string_view pool, std::size_t n) {
  std::u32string out;
  for (std::size_t i = 0; out.size() < n; ++i) out.push_back(pool[i % pool.size()]);
  return qv::text::encode_utf8(out);
}

const std::u32string kMixedPool = U"The quick brown fox, 语音输入让打字更快。😀🎉👍 jumps 1234!";
// Every character on the "us" layout, shifted ones among them.
const std::u32string kLayoutPool = U"The quick brown fox jumps over the lazy dog, THEN 1234 times (maybe)! ";
// None on the layout; 30 distinct, fewer than the spare keys' slots.
const std::u32string kSparePool = U"语音输入让打字更快今天天气很好我们明天去北京开会吧好吗谢谢你";
// None of its letters on the layout; 66 distinct (every Russian letter, small
// and capital), more than the plain and Shift levels of the spare keys hold
// on most servers (38 with 19 spare keys); their Level3 levels make room.
const std::u32string kManySparePool =
    U"Съешь же ещё этих мягких французских булок, да выпей чаю. "
    U"ШИРОКАЯ ЭЛЕКТРИФИКАЦИЯ ЮЖНЫХ ГУБЕРНИЙ ДАСТ МОЩНЫЙ ТОЛЧОК ПОДЪЁМУ СЕЛЬСКОГО ХОЗЯЙСТВА. ";

std::optional<std::string> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_until(const std::function<bool()>& pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The fixture process and its command pipe.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()));
  pid_t pid = -1;
  int in = -1;
  int acks = 0;

  Fixture() {
    fs::create_directories(dir);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    std::string program = std::string(QV_BINARY_DIR) + "/tests/qv_text_fixture";
    std::string d = dir.string();
    char* argv[] = {program.data(), d.data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[0]);
    in = fds[1];
    if (pid > 0 && !wait_until([&] { return read(dir / "ready").has_value(); }, std::chrono::seconds(15))) pid = -1;
  }
  ~Fixture() {
    if (in >= 0) ::close(in);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool command(const std::string& line) {
    const std::string bytes = line + "\n";
    if (::write(in, bytes.data(), bytes.size()) < 0) return false;
    const std::string want = std::to_string(++acks);
    return wait_until([&] { return read(dir / "ack") == want; }, std::chrono::seconds(5));
  }
};

struct Method final : qv::injector::InjectionMethodSource {
  InjectionMethod m;
  explicit Method(InjectionMethod v) : m(v) {}
  void with_read_lock(const std::function<void(InjectionMethod)>& fn) override { fn(m); }
};

qv::platform::linux_backend::LinuxDesktop& desktop() {
  static qv::runtime::RealClock* clock = new qv::runtime::RealClock();
  static auto* desk = new qv::platform::linux_backend::LinuxDesktop(*clock);
  return *desk;
}

Fixture& fixture_process() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

// Types the text `state` times into the fixture's entry by `method`.
void type_into_entry(benchmark::State& state, InjectionMethod method, const std::string& text) {
  auto* desk = &desktop();
  auto* fixture = &fixture_process();
  if (fixture->pid <= 0) {
    state.SkipWithError("the GTK fixture did not start (run inside tests/gui/desktop-session)");
    return;
  }
  qv::desktop::FocusQueries focus(desk->ports());
  qv::injector::ClipboardPaster paster(desk->ports());
  Method source(method);
  qv::injector::TextInjector injector(desk->ports(), focus, paster, source);
  double posted_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture->command("set entry ");
    fixture->command("focus entry");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto r = injector.inject_at_cursor(text);
    posted_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool landed = r && wait_until([&] { return read(fixture->dir / "entry.txt") == text; }, std::chrono::seconds(60));
    if (!landed) {
      state.SkipWithError("the text did not arrive exactly");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["posted_ms"] = benchmark::Counter(posted_ms, benchmark::Counter::kAvgIterations);
}

void BM_TypeIntoEntry(benchmark::State& state) {
  const auto method = static_cast<InjectionMethod>(state.range(0));
  type_into_entry(state, method, text_from(kMixedPool, 1000));
  state.SetLabel(std::string(qv::injector::injection_method_name(method)));
}

// The keyboard path under a layout whose letters are Latin and under one
// whose letters are not (Latin letters then need keycodes of their own).
void BM_KeysUnderLayout(benchmark::State& state) {
  const char* layout = state.range(0) == 0 ? "us" : "ru";
  if (std::system((std::string("setxkbmap ") + layout).c_str()) != 0) {
    state.SkipWithError("setxkbmap failed");
    return;
  }
  type_into_entry(state, InjectionMethod::KeyboardSimulation, text_from(kMixedPool, 1000));
  std::system("setxkbmap us");
  state.SetLabel(layout);
}

// Keys for 1000 characters of one kind under "us": 0 on the layout, 1 on
// spare keycodes, 2 on spare keycodes with more distinct characters than
// their plain and Shift levels hold. The pace to compare with: 16 UTF-16
// units per 5 ms (0.31 s); `posted_ms` against it for the keys sent, the
// time for the text in the field.
void BM_KeysByKind(benchmark::State& state) {
  static const std::u32string* const kPools[] = {&kLayoutPool, &kSparePool, &kManySparePool};
  static const char* const kLabels[] = {"on the layout", "spare keycodes", "more characters than two levels of spare keys"};
  const auto kind = static_cast<std::size_t>(state.range(0));
  type_into_entry(state, InjectionMethod::KeyboardSimulation, text_from(*kPools[kind], 1000));
  state.SetLabel(kLabels[kind]);
}

BENCHMARK(BM_TypeIntoEntry)
    ->Arg(static_cast<int>(InjectionMethod::KeyboardSimulation))
    ->Arg(static_cast<int>(InjectionMethod::Clipboard))
    ->Arg(static_cast<int>(InjectionMethod::Accessibility))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_KeysUnderLayout)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeysByKind)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
