#include "support/text_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "build_paths.hpp"

extern char** environ;

namespace qv::test {

TextFixture::TextFixture(std::vector<std::string> options, const std::string& program_name) {
  start("qv_text_fixture", std::move(options), program_name);
}

TextFixture::TextFixture(XlibWindow) { start("qv_xlib_fixture", {}, {}); }

void TextFixture::start(const std::string& fixture, std::vector<std::string> options, const std::string& program_name) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  std::string program = std::string(QV_BINARY_DIR) + "/tests/" + fixture;
  if (!program_name.empty()) {
    const auto link = dir_.path() / program_name;
    std::error_code ec;
    std::filesystem::create_symlink(program, link, ec);
    program = link.string();
  }
  std::string dir = dir_.path().string();
  std::vector<char*> argv{program.data(), dir.data()};
  for (auto& o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  stdin_fd_ = fds[1];
  // On a loaded machine a GTK start has taken more than 15 s.
  ready_ = pid_ > 0 && eventually([&] { return read_state("ready").has_value(); }, std::chrono::seconds(60));
}

TextFixture::~TextFixture() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the fixture quits on end of input
  if (pid_ > 0) {
    const bool gone = eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(3));
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

bool TextFixture::command(const std::string& line) {
  const std::string bytes = line + "\n";
  if (::write(stdin_fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
  return wait_file("ack", std::to_string(++commands_), std::chrono::seconds(5));
}

std::optional<std::string> TextFixture::read_state(const char* name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TextFixture::wait_file(const char* name, const std::string& want, std::chrono::milliseconds limit) const {
  return eventually([&] { return read_state(name) == want; }, limit);
}

std::string TextFixture::entry_text() const { return read_state("entry.txt").value_or(""); }
std::string TextFixture::view_text() const { return read_state("view.txt").value_or(""); }

bool TextFixture::wait_for_entry(const std::string& want, std::chrono::milliseconds limit) const {
  return wait_file("entry.txt", want, limit);
}

bool TextFixture::wait_for_view(const std::string& want, std::chrono::milliseconds limit) const {
  return wait_file("view.txt", want, limit);
}

}  // namespace qv::test
