// Resident memory of the whole program at idle: the program and the web
// engine's processes it started, after start-up with both pages loaded.
// Needs a desktop session: bash tests/gui/desktop-session build/bench/bench_resident_size
// Counters, in MB: rss_* sum each process's resident set (shared pages count
// once per process, as a task manager shows them); pss_total splits shared
// pages between the processes that map them.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <fstream>
#include <sstream>

#include "build_paths.hpp"
#include "session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Proc {
  pid_t pid;
  std::string name;
  double rss_mb;
  double pss_mb;
};

// A "Key:   123 kB" line of a /proc status-like file, in MB (0 when absent).
double field_mb(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The program and every process below it.
std::vector<Proc> tree(pid_t root) {
  std::vector<pid_t> all;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) all.push_back(std::stoi(name));
  }
  std::vector<Proc> out;
  for (pid_t p : all) {
    pid_t up = p;
    while (up > 1 && up != root) up = parent_of(up);
    if (up != root) continue;
    const fs::path dir = "/proc/" + std::to_string(p);
    std::string comm;
    std::getline(std::ifstream(dir / "comm"), comm);
    out.push_back({p, comm, field_mb(dir / "status", "VmRSS"), field_mb(dir / "smaps_rollup", "Pss")});
  }
  return out;
}

double total_rss(const std::vector<Proc>& procs) {
  double sum = 0;
  for (const auto& p : procs) sum += p.rss_mb;
  return sum;
}

void BM_ResidentAtIdle(benchmark::State& state) {
  const fs::path program = fs::path(QV_BINARY_DIR) / "quillvox";
  for (auto _ : state) {
    qv::gui::Session session(program);
    const pid_t pid = session.launch();
    const fs::path log_dir = session.home() / "state" / "Quillvox";
    auto started = [&] {
      if (!fs::exists(log_dir)) return false;
      for (const auto& e : fs::directory_iterator(log_dir))
        if (qv::test::read_file(e.path()).find("Quillvox initialized successfully") != std::string::npos) return true;
      return false;
    };
    if (pid <= 0 || !qv::gui::wait_for(started, 60s)) {
      state.SkipWithError("the program did not start");
      return;
    }
    // Idle: the summed resident size has moved by less than 1 % over 3 s.
    double last = 0;
    int steady = 0;
    qv::gui::wait_for([&] {
      const double now = total_rss(tree(pid));
      steady = (last > 0 && std::abs(now - last) < last * 0.01) ? steady + 1 : 0;
      last = now;
      return steady >= 6;
    }, 60s);
    const auto procs = tree(pid);
    double program_mb = 0, web_mb = 0, pss = 0;
    int web = 0;
    for (const auto& p : procs) {
      pss += p.pss_mb;
      if (p.pid == pid) program_mb = p.rss_mb;
      else {
        web_mb += p.rss_mb;
        ++web;
      }
      std::fprintf(stderr, "  %-16s pid %-7d rss %7.1f MB  pss %7.1f MB\n", p.name.c_str(), p.pid, p.rss_mb, p.pss_mb);
    }
    state.counters["rss_total_mb"] = total_rss(procs);
    state.counters["rss_program_mb"] = program_mb;
    state.counters["rss_children_mb"] = web_mb;
    state.counters["children"] = web;
    state.counters["pss_total_mb"] = pss;
  }
}
BENCHMARK(BM_ResidentAtIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
