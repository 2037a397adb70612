#include "api_router.hpp"

#include <httplib.h>

#include <thread>

namespace qv::gui {
namespace {

constexpr const char* kAllowedHeaders =
    "Content-Type, Authorization, X-QV-Client, X-QV-Version, X-QV-Platform, X-QV-Arch";

bool is_sign_in_path(const std::string& path) {
  return path.starts_with("/api/auth/") || path == "/api/user/profile";
}

std::string target_of(const httplib::Request& req) {
  std::string target = req.path;
  char sep = '?';
  for (const auto& [k, v] : req.params) {
    target += sep + httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
    sep = '&';
  }
  return target;
}

// Sends `req` on to `origin` with `authorization` ("" for none) and copies the answer.
void forward(const std::string& origin, const httplib::Request& req, const std::string& authorization,
             httplib::Response& res) {
  httplib::Client client(origin);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(20));
  httplib::Headers headers;
  if (!authorization.empty()) headers.emplace("Authorization", authorization);
  const std::string type = req.get_header_value("Content-Type");
  const std::string target = target_of(req);
  httplib::Result r = req.method == "GET"      ? client.Get(target, headers)
                      : req.method == "DELETE" ? client.Delete(target, headers, req.body, type)
                      : req.method == "PUT"    ? client.Put(target, headers, req.body, type)
                                               : client.Post(target, headers, req.body, type);
  if (!r) {
    res.status = 502;
    res.set_content("{\"message\":\"fake unreachable\"}", "application/json");
    return;
  }
  res.status = r->status;
  res.set_content(r->body, r->get_header_value("Content-Type"));
}

// True when the website knows `authorization` as a signed-in user's token.
bool website_accepts(const std::string& website, const std::string& authorization) {
  if (!authorization.starts_with("Bearer ")) return false;
  httplib::Client client(website);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));
  auto r = client.Get("/api/user/profile", httplib::Headers{{"Authorization", authorization}});
  return r && r->status == 200;
}

}  // namespace

struct ApiRouter::Impl {
  std::string website;
  std::string rest;
  std::string rest_token;
  httplib::Server server;
  int port = -1;
  std::thread thread;

  void handle(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    if (req.method == "OPTIONS") {
      res.status = 204;
      return;
    }
    const std::string authorization = req.get_header_value("Authorization");
    if (is_sign_in_path(req.path)) return forward(website, req, authorization, res);
    if (!website_accepts(website, authorization)) {
      res.status = 401;
      res.set_content("{\"message\":\"missing or wrong bearer token\"}", "application/json");
      return;
    }
    forward(rest, req, "Bearer " + rest_token, res);
  }
};

ApiRouter::ApiRouter(std::string website_url, std::string rest_url, std::string rest_token)
    : impl_(std::make_unique<Impl>()) {
  impl_->website = std::move(website_url);
  impl_->rest = std::move(rest_url);
  impl_->rest_token = std::move(rest_token);
  auto* impl = impl_.get();
  auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  impl->server.Get(".*", h);
  impl->server.Post(".*", h);
  impl->server.Put(".*", h);
  impl->server.Delete(".*", h);
  impl->server.Options(".*", h);
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port > 0) impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

ApiRouter::~ApiRouter() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool ApiRouter::started() const { return impl_->port > 0; }

std::string ApiRouter::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace qv::gui
