// One HTTP GET through libcurl, for the updater. Blocking: call it on the
// blocking pool or a thread of its own, never on the io thread.
//
// Only https is used, except plain http to a loopback address (tests, a local
// update server). Redirects are followed by hand, each hop checked by the same
// rule, so a redirect cannot take a request to plain http elsewhere.
// Certificates and host names are verified.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv::updater {

struct HttpGetOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds total_timeout{0};  // 0: none
  std::chrono::milliseconds connect_timeout{15'000};
  // The transfer ends when less than 1 byte/s arrives for this long.
  std::chrono::milliseconds stall_timeout{60'000};
  int max_redirects = 5;
  // When set and true, the transfer ends within about a second ("cancelled"),
  // even while the server sends nothing.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpGetAnswer {
  long status = 0;  // of the final answer
};

// Receives the body of a 2xx answer chunk by chunk with the announced length
// (none when the server gave none). Returns false to abort the transfer.
using BodySink = std::function<bool(std::span<const char> chunk, std::optional<std::uint64_t> total)>;

// A transport failure (connection, time-out, stall, refused address, aborted
// by the sink) gives curl's text; any answered status is a success here and
// the caller judges it. The sink sees only the final 2xx answer's body.
std::expected<HttpGetAnswer, std::string> http_get(const std::string& url, const HttpGetOptions& options,
                                                   const BodySink& sink);

// https, or http to a loopback host.
bool allowed_update_url(const std::string& url);

}  // namespace qv::updater
