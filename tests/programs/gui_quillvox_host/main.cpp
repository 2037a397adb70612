// The program as src/main assembles it, on the real desktop shell. With
// QV_TEST_COMMAND_LOG set, every command the pages send is appended to that
// file as one JSON line (and answered with null), so GUI tests can see what
// the pages did.
#include <cstdlib>
#include <fstream>

#include "app/run.hpp"
#include "platform/linux/linux_shell.hpp"

int main(int argc, char** argv) {
  auto shell = qv::platform::gtk::make_linux_shell(argc, argv);
  const char* log_path = std::getenv("QV_TEST_COMMAND_LOG");
  if (!log_path) return qv::app::run(std::move(shell));
  qv::app::RunOptions options;
  options.paths = qv::env::Paths::from_process();
  std::string path = log_path;
  options.commands = [path](qv::platform::Shell&, qv::platform::PageRequest req, qv::platform::PageReply reply) {
    std::ofstream out(path, std::ios::app);
    out << qv::platform::Json{{"window", req.window}, {"command", req.command}, {"args", req.args}}.dump() << "\n";
    out.flush();
    reply(nullptr);
  };
  return qv::app::run_with(*shell, std::move(options));
}
