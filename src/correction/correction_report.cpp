#include "correction/correction_report.hpp"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "config/credential_policy.hpp"
#include "config/url.hpp"
#include "core/log/log.hpp"

namespace qv::correction {
namespace {
constexpr const char* kTarget = "murmelin_lib::correction";

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

std::string corrections_url(std::string api_base_url) {
  while (!api_base_url.empty() && api_base_url.back() == '/') api_base_url.pop_back();
  return api_base_url + "/api/glossary/corrections";
}

std::string corrections_body(const std::string& language, const std::vector<CorrectionPair>& pairs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : pairs) list.push_back({{"before", p.before}, {"after", p.after}, {"error_stage", p.error_stage}});
  // The words come from another application's field and need not be UTF-8.
  return nlohmann::json{{"language", language}, {"corrections", list}}.dump(-1, ' ', false,
                                                                            nlohmann::json::error_handler_t::replace);
}

void upload_corrections(HttpPoster& http, const std::optional<std::string>& access_token,
                        const std::string& api_base_url, const std::string& language,
                        const std::vector<CorrectionPair>& pairs) {
  if (!access_token || access_token->empty()) {
    QV_INFO(kTarget, "[correction] no auth token — skipping report");
    return;
  }
  // The rule and the request read the address once, the same way.
  const auto address = config::read_clean_url(corrections_url(api_base_url));
  if (!address) {
    QV_WARN(kTarget, "[correction] report address cannot be read: {}", address.error());
    return;
  }
  if (!config::may_carry_credentials(*address)) {
    // The token and the user's words would travel in the clear.
    QV_WARN(kTarget, "[correction] report address is not https; not sending");
    return;
  }
  if (!config::is_clean_credential(*access_token)) {
    QV_WARN(kTarget, "[correction] the sign-in token holds characters a request cannot carry; not sending");
    return;
  }
  auto outcome = http.post_json(address->to_string(), {{"Authorization", "Bearer " + *access_token}, {"Content-Type", "application/json"}},
                                corrections_body(language, pairs), kReportTimeoutMs);
  switch (outcome.kind) {
    case HttpOutcome::Kind::ClientError:
      QV_WARN(kTarget, "[correction] failed to build HTTP client: {}", outcome.error);
      break;
    case HttpOutcome::Kind::Response:
      QV_INFO(kTarget, "[correction] report POST -> HTTP {}", outcome.status);
      break;
    case HttpOutcome::Kind::SendError:
      QV_INFO(kTarget, "[correction] report POST failed (ignored): {}", outcome.error);
      break;
  }
}

HttpOutcome CurlHttpPoster::post_json(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                      const std::string& body, int64_t timeout_ms) {
  CURL* curl = curl_easy_init();
  if (!curl) return {HttpOutcome::Kind::ClientError, 0, "curl_easy_init failed"};
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode rc = curl_easy_perform(curl);
  HttpOutcome out;
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out = {HttpOutcome::Kind::Response, static_cast<int>(status), {}};
  } else {
    out = {HttpOutcome::Kind::SendError, 0, curl_easy_strerror(rc)};
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace qv::correction
