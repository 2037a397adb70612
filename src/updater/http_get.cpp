#include "updater/http_get.hpp"

#include <curl/curl.h>

#include <mutex>

#include <fmt/format.h>

#include "config/credential_policy.hpp"
#include "config/url.hpp"

namespace qv::updater {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool aborted = false;
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return n;  // redirect and error bodies are not the download
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  if (!(*t->sink)(std::span<const char>(data, n), total)) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

struct Hop {
  long status = 0;
  std::optional<std::string> redirect;
};

std::expected<Hop, std::string> one_hop(const std::string& url, const HttpGetOptions& o, curl_slist* headers,
                                        const BodySink& sink) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("could not create an HTTP client"));
  Transfer t{curl, &sink, o.cancel};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  if (o.total_timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>((o.stall_timeout.count() + 999) / 1000)));
  if (const auto u = config::Url::parse(url); u && config::is_loopback_host(u->host))
    curl_easy_setopt(curl, CURLOPT_PROXY, "");

  const CURLcode rc = curl_easy_perform(curl);
  Hop hop;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
  if (char* loc = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc)
    hop.redirect = std::string(loc);
  curl_easy_cleanup(curl);
  if (t.aborted) return std::unexpected(std::string("download aborted"));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("cancelled"));
  if (rc != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return hop;
}

}  // namespace

namespace {

bool allowed(const config::Url& u) {
  return u.scheme == "https" || (u.scheme == "http" && config::is_loopback_host(u.host));
}

}  // namespace

bool allowed_update_url(const std::string& url) {
  const auto u = config::read_clean_url(url);
  return u && allowed(*u);
}

std::expected<HttpGetAnswer, std::string> http_get(const std::string& url, const HttpGetOptions& o,
                                                   const BodySink& sink) {
  init_curl_once();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : o.headers)
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  std::string current = url;
  std::expected<HttpGetAnswer, std::string> out = std::unexpected(std::string("too many redirects"));
  for (int hop = 0; hop <= o.max_redirects; ++hop) {
    // The fetch goes to the normal form of the address the check read.
    const auto address = config::read_clean_url(current);
    if (!address || !allowed(*address)) {
      out = std::unexpected(fmt::format("refused to fetch `{}`: only https, or http to this machine", current));
      break;
    }
    auto answer = one_hop(address->to_string(), o, headers, sink);
    if (!answer) {
      out = std::unexpected(answer.error());
      break;
    }
    const bool redirect = answer->status >= 300 && answer->status < 400 && answer->redirect;
    if (!redirect) {
      out = HttpGetAnswer{answer->status};
      break;
    }
    current = *answer->redirect;
  }
  curl_slist_free_all(headers);
  return out;
}

}  // namespace qv::updater
