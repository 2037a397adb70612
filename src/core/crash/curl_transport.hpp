// ReportTransport over libcurl: TLS certificates and host names verified,
// bounded by connect and total time limits.
#pragma once

#include <chrono>

#include "core/crash/uploader.hpp"

namespace qv::crash {

class CurlTransport final : public ReportTransport {
 public:
  explicit CurlTransport(std::chrono::milliseconds total_timeout = std::chrono::seconds(10));
  std::expected<int, std::string> post_json(const std::string& url, const std::string& body) override;

 private:
  std::chrono::milliseconds total_timeout_;
};

}  // namespace qv::crash
