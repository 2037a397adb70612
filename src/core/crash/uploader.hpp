// Sending pending crash reports to the service.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qv::crash {

// How a report reaches the service. Implementations must be usable from any
// one thread at a time.
class ReportTransport {
 public:
  virtual ~ReportTransport() = default;
  // POSTs `body` (application/json) to `url`. The HTTP status of the answer, or
  // a readable reason when no answer came.
  virtual std::expected<int, std::string> post_json(const std::string& url, const std::string& body) = 0;
};

struct UploadSummary {
  int sent = 0;     // accepted (2xx) and deleted
  int failed = 0;   // kept for the next start
  int invalid = 0;  // not a report: renamed to "*.invalid", never sent
};

// Sends each pending report as a JSON event and deletes it once the service
// accepted it. Stops at the first failure (the service is likely down; the
// rest stays for the next start). Does nothing for an empty endpoint. Logs only
// the endpoint's host.
UploadSummary upload_pending_reports(const std::filesystem::path& dir, const std::string& endpoint,
                                     ReportTransport& transport);

}  // namespace qv::crash
