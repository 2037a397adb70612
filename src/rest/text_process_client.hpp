// The service's text-processing endpoint: translate or polish one text.
// One blocking call per request (run it on the blocking pool, not on a
// runtime thread); a fresh HTTP client each time, nothing cached, nothing
// retried beyond the second endpoint. The answer is the processed text or an
// error text meant for the user. A token is never sent in plain http to a
// remote host: such a request is not made, and the error names the reason.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::rest {

struct TextProcessRequest {
  std::string base_url;  // the service's REST base
  std::string text;
  std::string action;  // "translate" or "polish"
  std::optional<std::string> app_name;
  std::optional<std::string> input_context;
  std::optional<std::string> target_language;
  std::optional<std::string> token;  // access token
};

struct TextProcessOptions {
  std::chrono::milliseconds timeout{30'000};  // whole request, each endpoint
};

std::expected<std::string, std::string> call_text_process_api(const TextProcessRequest& request,
                                                              const TextProcessOptions& options = {});

// ---- pure pieces, exposed for tests ----

// base_url without trailing "/" characters.
std::string_view trim_base_url(std::string_view base_url);
// The request body; absent optionals as null.
nlohmann::ordered_json text_process_body(const TextProcessRequest& request);
// At most `limit` bytes of `text`, cut back to a UTF-8 character boundary.
std::string_view body_excerpt(std::string_view text, std::size_t limit = 200);
// An HTML page rather than an API answer.
bool looks_like_web_page(std::string_view content_type, std::string_view body);

}  // namespace qv::rest
