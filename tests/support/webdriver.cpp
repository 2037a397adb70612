#include "support/webdriver.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace qv::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

std::optional<std::string> element_id(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  Json v = Json::parse(*value, nullptr, false);
  if (!v.is_object() || !v.contains(kElementKey)) return std::nullopt;
  return v[kElementKey].get<std::string>();
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) out.push_back(child);
  }
  return out;
}

// Alive and not yet a zombie (an orphan is reaped by whoever adopted it).
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const auto at = kAlphabet.find(c);
    if (at == std::string_view::npos) continue;  // padding and line breaks
    bits = (bits << 6) | static_cast<unsigned>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// A JSON string value decoded; none for null or any other kind.
std::optional<std::string> string_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  Json v = Json::parse(*value, nullptr, false);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

}  // namespace

WebDriver::WebDriver(const std::vector<std::string>& env, const std::filesystem::path& log) {
  const int port = free_loopback_port();
  if (port == 0) {
    error_ = "no free port";
    return;
  }
  std::vector<std::string> args{"WebKitWebDriver", "--port=" + std::to_string(port)};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = posix_spawnp(&pid_, "WebKitWebDriver", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    error_ = "WebKitWebDriver could not be started";
    return;
  }
  port_ = port;
  if (!poll_until([&] { return command("GET", "/status", "").has_value(); }, 10s)) {
    error_ = "WebKitWebDriver did not answer /status: " + error_;
    port_ = 0;
  }
}

WebDriver::~WebDriver() {
  end_session();
  if (pid_ <= 0) return;
  // A program whose session never started outlives the driver; it would hold
  // the single-instance name of the next test's program.
  const std::vector<pid_t> launched = children_of(pid_);
  kill(pid_, SIGTERM);
  int status = 0;
  if (!poll_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  for (pid_t p : launched) {
    kill(p, SIGTERM);
    if (!poll_until([&] { return !running(p); }, 5s)) kill(p, SIGKILL);
  }
}

std::optional<std::string> WebDriver::command(const char* method, const std::string& path, const std::string& body,
                                              std::chrono::milliseconds limit) {
  if (port_ == 0) return std::nullopt;
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5s);
  client.set_read_timeout(limit);
  httplib::Result r = std::string_view(method) == "GET"      ? client.Get(path)
                      : std::string_view(method) == "DELETE" ? client.Delete(path)
                                                             : client.Post(path, body, "application/json");
  if (!r) {
    error_ = "no answer to " + path + ": " + httplib::to_string(r.error());
    return std::nullopt;
  }
  Json j = Json::parse(r->body, nullptr, false);
  if (r->status != 200 || !j.is_object() || !j.contains("value")) {
    error_ = path + " answered " + std::to_string(r->status) + ": " + r->body;
    return std::nullopt;
  }
  return j["value"].dump();
}

bool WebDriver::start_session(const std::string& binary, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
  Json caps = {{"capabilities",
                {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto v = command("POST", "/session", caps.dump(), limit);
  if (!v) return false;
  Json j = Json::parse(*v, nullptr, false);
  if (!j.is_object() || !j.contains("sessionId")) {
    error_ = "no session id in " + *v;
    return false;
  }
  session_ = j["sessionId"].get<std::string>();
  return true;
}

bool WebDriver::screenshot(const std::filesystem::path& path) {
  auto png = string_value(command("GET", "/session/" + session_ + "/screenshot", ""));
  if (!png) return false;
  std::ofstream(path, std::ios::binary) << base64_decode(*png);
  return true;
}

pid_t WebDriver::launched_pid() const {
  if (pid_ <= 0) return -1;
  auto children = children_of(pid_);
  return children.empty() ? -1 : children.front();
}

void WebDriver::end_session() {
  if (session_.empty()) return;
  (void)command("DELETE", "/session/" + session_, "");
  session_.clear();
}

std::optional<std::string> WebDriver::wait_for(const std::string& css, std::chrono::milliseconds limit) {
  std::optional<std::string> found;
  const Json body = {{"using", "css selector"}, {"value", css}};
  poll_until(
      [&] {
        found = element_id(command("POST", "/session/" + session_ + "/element", body.dump()));
        return found.has_value();
      },
      limit);
  return found;
}

// By the rendered text (innerText), as a person reads it: WebDriver's element
// text leaves out text clipped with an ellipsis.
std::optional<std::string> WebDriver::wait_for_text(const std::string& css, const std::string& text,
                                                    std::chrono::milliseconds limit) {
  const Json body = {{"script",
                      "const [css, text] = arguments;"
                      "return Array.from(document.querySelectorAll(css)).find(e => e.innerText.includes(text)) || null;"},
                     {"args", {css, text}}};
  std::optional<std::string> found;
  poll_until(
      [&] {
        found = element_id(command("POST", "/session/" + session_ + "/execute/sync", body.dump()));
        return found.has_value();
      },
      limit);
  return found;
}

bool WebDriver::click(const std::string& element) {
  return command("POST", "/session/" + session_ + "/element/" + element + "/click", "{}").has_value();
}

std::optional<std::string> WebDriver::text(const std::string& element) {
  return string_value(command("GET", "/session/" + session_ + "/element/" + element + "/text", ""));
}

std::optional<std::string> WebDriver::attribute(const std::string& element, const std::string& name) {
  return string_value(command("GET", "/session/" + session_ + "/element/" + element + "/attribute/" + name, ""));
}

bool WebDriver::send_keys(const std::string& element, const std::string& keys) {
  const Json body = {{"text", keys}};
  return command("POST", "/session/" + session_ + "/element/" + element + "/value", body.dump()).has_value();
}

std::optional<std::string> WebDriver::execute(const std::string& script) {
  const Json body = {{"script", script}, {"args", Json::array()}};
  return command("POST", "/session/" + session_ + "/execute/sync", body.dump());
}

}  // namespace qv::test
