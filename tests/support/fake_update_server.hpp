// An update server on 127.0.0.1 for tests: the update endpoint
// (/api/v1/update/<target>/<arch>/<current_version>), the version check
// (/api/v1/client/version-check) and archives under /archive/<name>, each
// served in a chosen way. Records every request. Runs on its own thread; every
// member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qv::test {

enum class ArchiveMode {
  ContentLength,   // the whole body with its length
  Chunked,         // chunked encoding, no length announced
  Truncated,       // announces the length, sends half and closes
  Stall,           // announces the length, sends half and goes quiet until stopped
  NotFound,        // 404
  RedirectLocal,   // 302 to the same archive served with its length
  RedirectRemote,  // 302 to plain http on a remote host
};

struct UpdateRequest {
  std::string path;  // with the query
  std::map<std::string, std::string> headers;
};

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  std::string base_url() const;
  // The endpoint template the updater is configured with.
  std::string endpoint() const { return base_url() + "/api/v1/update/{{target}}/{{arch}}/{{current_version}}"; }
  std::string archive_url(const std::string& name) const { return base_url() + "/archive/" + name; }

  // The update endpoint's answer: 204 without a document.
  void set_release(int status, std::string document = {});
  void set_version_check(int status, std::string body);
  void set_archive(const std::string& name, std::string bytes, ArchiveMode mode = ArchiveMode::ContentLength);

  std::vector<UpdateRequest> requests() const;
  // Waits (bounded) until `n` requests whose path starts with `prefix` have arrived.
  bool wait_for(const std::string& prefix, std::size_t n, std::chrono::milliseconds limit) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qv::test
