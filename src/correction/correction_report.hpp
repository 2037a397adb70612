// Sending correction pairs to the service: POST {api_base}/api/glossary/corrections
// with the bearer token. One attempt, the answer only logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "correction/correction_diff.hpp"

namespace qv::correction {

struct HttpOutcome {
  enum class Kind { Response, ClientError, SendError };
  Kind kind = Kind::SendError;
  int status = 0;     // Response
  std::string error;  // ClientError, SendError
};

// A blocking JSON POST. Thread-safe.
class HttpPoster {
 public:
  virtual ~HttpPoster() = default;
  virtual HttpOutcome post_json(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body, int64_t timeout_ms) = 0;
};

// libcurl, one easy handle per request, certificates verified.
class CurlHttpPoster final : public HttpPoster {
 public:
  HttpOutcome post_json(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body, int64_t timeout_ms) override;
};

inline constexpr int64_t kReportTimeoutMs = 15000;

std::string corrections_url(std::string api_base_url);
std::string corrections_body(const std::string& language, const std::vector<CorrectionPair>& pairs);

// `upload_corrections`, run to the end on the caller's thread.
void upload_corrections(HttpPoster& http, const std::optional<std::string>& access_token,
                        const std::string& api_base_url, const std::string& language,
                        const std::vector<CorrectionPair>& pairs);

}  // namespace qv::correction
