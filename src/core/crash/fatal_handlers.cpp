#include "core/crash/fatal_handlers.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include <fmt/format.h>

#include "core/crash/build_id.hpp"
#include "core/crash/signal_safe_io.hpp"

namespace fs = std::filesystem;

namespace qv::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxFrames = 64;
constexpr std::size_t kPathBytes = 4096;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "SIGNAL";
}

// Everything the handlers touch, prepared at install: the handlers cannot
// allocate. This is the one piece of global state the crash reporter needs.
struct HandlerState {
  std::atomic<bool> installed{false};
  std::atomic<bool> reported{false};
  std::atomic<int> fd{-1};
  char partial_path[kPathBytes] = {};
  char final_path[kPathBytes] = {};
  char header[1024] = {};
  const BreadcrumbRing* breadcrumbs = nullptr;
  struct sigaction previous[kSignalCount] = {};
  std::terminate_handler previous_terminate = nullptr;
  void* alt_stack = nullptr;
  std::size_t alt_stack_size = 0;
  bool alt_stack_ours = false;
  pthread_t owner{};  // the thread whose alternate stack we set
};

HandlerState g_state;

const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// One line per frame in backtrace_symbols_fd's form, but with the module's
// file name only: its folder may hold the user's name. dladdr1 is the lookup
// backtrace_symbols_fd makes itself; it allocates nothing.
void write_frame(int fd, void* frame) noexcept {
  using namespace sigsafe;
  Dl_info info{};
  link_map* module = nullptr;
  const auto addr = reinterpret_cast<std::uintptr_t>(frame);
  if (dladdr1(frame, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) != 0 && info.dli_fname &&
      info.dli_fname[0] != '\0') {
    write_str(fd, file_name_of(info.dli_fname));
    write_str(fd, "(");
    if (info.dli_sname) {
      write_str(fd, info.dli_sname);
      write_str(fd, "+");
      write_hex(fd, addr - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
    } else {
      write_str(fd, "+");
      write_hex(fd, addr - (module ? module->l_addr : 0));
    }
    write_str(fd, ")");
  }
  write_str(fd, " [");
  write_hex(fd, addr);
  write_str(fd, "]\n");
}

void write_report(int sig, const siginfo_t* info, const char* reason, const char* exception_type) noexcept {
  const int fd = g_state.fd.exchange(-1);
  if (fd < 0) return;
  using namespace sigsafe;
  write_str(fd, g_state.header);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  write_str(fd, "time_ms ");
  write_dec(fd, static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  write_str(fd, "\nsignal ");
  write_dec(fd, sig);
  write_str(fd, " ");
  write_str(fd, signal_name(sig));
  write_str(fd, "\n");
  if (info) {
    write_str(fd, "code ");
    write_dec(fd, info->si_code);
    write_str(fd, "\n");
    if (sig != SIGABRT) {
      write_str(fd, "address ");
      write_hex(fd, reinterpret_cast<std::uintptr_t>(info->si_addr));
      write_str(fd, "\n");
    }
  }
  if (reason) {
    write_str(fd, "reason ");
    write_str(fd, reason);
    write_str(fd, "\n");
  }
  if (exception_type) {
    write_str(fd, "exception_type ");
    write_str(fd, exception_type);
    write_str(fd, "\n");
  }
  write_str(fd, "backtrace\n");
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  for (int i = 0; i < n; ++i) write_frame(fd, frames[i]);
  write_str(fd, "end-backtrace\n");
  if (g_state.breadcrumbs) g_state.breadcrumbs->write_report_lines(fd);
  write_str(fd, "end\n");
  fsync(fd);
  close(fd);
  rename(g_state.partial_path, g_state.final_path);
}

int signal_index(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  if (!g_state.reported.exchange(true)) write_report(sig, info, nullptr, nullptr);
  // Hand the signal on: the previous disposition (normally the default, which
  // ends the process with this signal) gets it once this handler returns.
  int i = signal_index(sig);
  struct sigaction next = {};
  if (i >= 0) next = g_state.previous[i];
  if (i < 0 || (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN)) {
    next = {};
    next.sa_handler = SIG_DFL;
  }
  sigaction(sig, &next, nullptr);
  raise(sig);
}

[[noreturn]] void on_terminate() {
  if (!g_state.reported.exchange(true)) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    write_report(SIGABRT, nullptr, type ? "uncaught exception" : "std::terminate called",
                 type ? type->name() : nullptr);
  }
  std::abort();
}

bool copy_path(char* dst, const std::string& src) {
  if (src.size() + 1 > kPathBytes) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

}  // namespace

std::expected<void, std::string> install_fatal_handlers(const FatalHandlerConfig& config) {
  if (g_state.installed.load()) return std::unexpected(std::string("crash handlers are already installed"));

  std::error_code ec;
  fs::create_directories(config.report_dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", config.report_dir.string(), ec.message()));
  ::chmod(config.report_dir.c_str(), 0700);

  std::random_device rd;
  const std::string stem = fmt::format("report-{}-{:08x}", ::getpid(), rd());
  const std::string partial = (config.report_dir / (stem + kPartialSuffix)).string();
  const std::string final_name = (config.report_dir / (stem + kReportSuffix)).string();
  std::string header = fmt::format("QVCRASH 1\nrelease {}\nenvironment {}\n", config.release, config.environment);
  if (const std::string id = own_build_id(); !id.empty()) header += fmt::format("build_id {}\n", id);
  if (!copy_path(g_state.partial_path, partial) || !copy_path(g_state.final_path, final_name) ||
      header.size() + 1 > sizeof g_state.header)
    return std::unexpected(std::string("crash report path too long"));
  std::memcpy(g_state.header, header.c_str(), header.size() + 1);

  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", partial, std::strerror(errno)));

  // backtrace() loads libgcc on first use, which is not safe inside a handler.
  void* warm[2];
  backtrace(warm, 2);
  Dl_info warm_info{};
  void* warm_module = nullptr;
  dladdr1(warm[0], &warm_info, &warm_module, RTLD_DL_LINKMAP);

  g_state.breadcrumbs = config.breadcrumbs;
  g_state.reported.store(false);
  g_state.fd.store(fd);

  // Only install an alternate stack when the thread has none yet.
  stack_t current{};
  g_state.alt_stack_ours = false;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    g_state.alt_stack_size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    g_state.alt_stack = new char[g_state.alt_stack_size];
    stack_t ss{};
    ss.ss_sp = g_state.alt_stack;
    ss.ss_size = g_state.alt_stack_size;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) == 0) {
      g_state.alt_stack_ours = true;
      g_state.owner = pthread_self();
    } else {
      delete[] static_cast<char*>(g_state.alt_stack);
      g_state.alt_stack = nullptr;
    }
  }

  struct sigaction sa = {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_state.previous[i]);
  g_state.previous_terminate = std::set_terminate(on_terminate);
  g_state.installed.store(true);
  return {};
}

void uninstall_fatal_handlers() {
  if (!g_state.installed.exchange(false)) return;
  std::set_terminate(g_state.previous_terminate);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
  // The alternate stack belongs to the installing thread; from any other thread
  // it is left in place (and its memory with it) rather than freed under it.
  if (g_state.alt_stack_ours && pthread_equal(g_state.owner, pthread_self())) {
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    delete[] static_cast<char*>(g_state.alt_stack);
    g_state.alt_stack = nullptr;
    g_state.alt_stack_ours = false;
  }
  const int fd = g_state.fd.exchange(-1);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(g_state.partial_path);
  }
  g_state.breadcrumbs = nullptr;
}

bool fatal_handlers_installed() { return g_state.installed.load(); }

}  // namespace qv::crash
