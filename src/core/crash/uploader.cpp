#include "core/crash/uploader.hpp"

#include "core/crash/crash_options.hpp"
#include "core/crash/report_store.hpp"
#include "core/log/log.hpp"

namespace fs = std::filesystem;

namespace qv::crash {
namespace {
constexpr std::string_view kTarget = "murmelin";

std::string read_all(const fs::path& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}
}  // namespace

UploadSummary upload_pending_reports(const fs::path& dir, const std::string& endpoint, ReportTransport& transport) {
  UploadSummary summary;
  if (endpoint.empty()) return summary;
  recover_interrupted_reports(dir);
  const std::string host = endpoint_host(endpoint).value_or("<invalid URL>");
  for (const auto& path : pending_reports(dir)) {
    auto report = parse_crash_report(read_all(path));
    if (!report) {
      auto aside = path;
      aside.replace_extension(".invalid");
      std::error_code ec;
      fs::rename(path, aside, ec);
      QV_WARN(kTarget, "Crash report {} is unreadable ({}), kept as {}", path.filename().string(), report.error(),
              aside.filename().string());
      ++summary.invalid;
      continue;
    }
    // Log text may hold bytes that are not UTF-8; a throwing dump would end
    // the upload thread, and with it the program, at every start.
    const std::string body =
        crash_event_json(*report, new_event_id()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto status = transport.post_json(endpoint, body);
    if (status && *status >= 200 && *status < 300) {
      std::error_code ec;
      fs::remove(path, ec);
      ++summary.sent;
      QV_INFO(kTarget, "Sent crash report {} to {}", path.filename().string(), host);
      continue;
    }
    ++summary.failed;
    if (status) {
      QV_WARN(kTarget, "Crash report upload to {} refused with HTTP {}, kept for later", host, *status);
    } else {
      QV_WARN(kTarget, "Crash report upload to {} failed ({}), kept for later", host, status.error());
    }
    break;
  }
  return summary;
}

}  // namespace qv::crash
