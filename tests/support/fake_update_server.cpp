#include "support/fake_update_server.hpp"

#include <httplib.h>

namespace qv::test {

struct FakeUpdateServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  int release_status = 204;
  std::string release_document;
  int version_status = 404;
  std::string version_body;
  struct Archive {
    std::string bytes;
    ArchiveMode mode;
  };
  std::map<std::string, Archive> archives;
  std::vector<UpdateRequest> requests;

  void record(const httplib::Request& req) {
    UpdateRequest r;
    r.path = req.path;
    if (!req.params.empty()) {
      std::string q;
      for (const auto& [k, v] : req.params) q += (q.empty() ? "?" : "&") + k + "=" + v;
      r.path += q;
    }
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    std::lock_guard lock(mutex);
    requests.push_back(std::move(r));
    changed.notify_all();
  }
};

namespace {

constexpr auto kStallLimit = std::chrono::seconds(30);  // a stalled answer gives up by itself

}  // namespace

FakeUpdateServer::FakeUpdateServer() : state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
  auto st = state_;
  server_->Get(R"(/api/v1/update/.*)", [st](const httplib::Request& req, httplib::Response& res) {
    st->record(req);
    std::lock_guard lock(st->mutex);
    res.status = st->release_status;
    if (!st->release_document.empty()) res.set_content(st->release_document, "application/json");
  });
  server_->Get("/api/v1/client/version-check", [st](const httplib::Request& req, httplib::Response& res) {
    st->record(req);
    std::lock_guard lock(st->mutex);
    res.status = st->version_status;
    res.set_content(st->version_body, "application/json");
  });
  server_->Get(R"(/archive/(.+))", [this, st](const httplib::Request& req, httplib::Response& res) {
    st->record(req);
    const std::string name = req.matches[1];
    std::unique_lock lock(st->mutex);
    auto it = st->archives.find(name);
    if (it == st->archives.end()) {
      res.status = 404;
      return;
    }
    const auto a = it->second;
    lock.unlock();
    switch (a.mode) {
      case ArchiveMode::ContentLength: res.set_content(a.bytes, "application/gzip"); break;
      case ArchiveMode::NotFound: res.status = 404; break;
      case ArchiveMode::RedirectLocal:
        lock.lock();
        st->archives[name + ".plain"] = {a.bytes, ArchiveMode::ContentLength};
        lock.unlock();
        res.set_redirect(archive_url(name + ".plain"));
        break;
      case ArchiveMode::RedirectRemote: res.set_redirect("http://updates.example.invalid/archive/" + name); break;
      case ArchiveMode::Chunked:
        res.set_chunked_content_provider("application/gzip", [bytes = a.bytes](size_t, httplib::DataSink& sink) {
          for (std::size_t at = 0; at < bytes.size(); at += 1000)
            sink.write(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
          sink.done();
          return true;
        });
        break;
      case ArchiveMode::Truncated:
      case ArchiveMode::Stall:
        res.set_content_provider(a.bytes.size(), "application/gzip",
                                 [st, bytes = a.bytes, stall = a.mode == ArchiveMode::Stall](size_t offset, size_t,
                                                                                             httplib::DataSink& sink) {
                                   if (offset > 0) return false;
                                   sink.write(bytes.data(), bytes.size() / 2);
                                   if (stall) {
                                     std::unique_lock l(st->mutex);
                                     st->changed.wait_for(l, kStallLimit, [&] { return st->stopping; });
                                   }
                                   return false;
                                 });
        break;
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a server whose loop has started: wait for it (bounded).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpdateServer::~FakeUpdateServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeUpdateServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeUpdateServer::set_release(int status, std::string document) {
  std::lock_guard lock(state_->mutex);
  state_->release_status = status;
  state_->release_document = std::move(document);
}

void FakeUpdateServer::set_version_check(int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->version_status = status;
  state_->version_body = std::move(body);
}

void FakeUpdateServer::set_archive(const std::string& name, std::string bytes, ArchiveMode mode) {
  std::lock_guard lock(state_->mutex);
  state_->archives[name] = {std::move(bytes), mode};
}

std::vector<UpdateRequest> FakeUpdateServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool FakeUpdateServer::wait_for(const std::string& prefix, std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    std::size_t count = 0;
    for (const auto& r : state_->requests) count += r.path.starts_with(prefix) ? 1 : 0;
    return count >= n;
  });
}

}  // namespace qv::test
