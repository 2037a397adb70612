#include "core/crash/uploader.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/crash/crash_reporter.hpp"
#include "core/crash/curl_transport.hpp"
#include "core/crash/report_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kQueuedReport =
    "QVCRASH 1\nrelease quillvox-desktop@1.0.0-beta.17\nenvironment production\ntime_ms 1700000000123\n"
    "signal 11 SIGSEGV\ncode 1\naddress 0x0\nbacktrace\n/opt/q/quillvox(main+0x10) [0x1234]\nend-backtrace\n"
    "crumb 1700000000000 3 murmelin\tStarting Quillvox...\nend\n";

// A loopback crash-report service that answers every POST with `status`.
class FakeService {
 public:
  explicit FakeService(int status) : status_(status) {
    server_.Post("/api/crash", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.status = status_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so wait for it (bounded).
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~FakeService() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/crash"; }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> content_types() {
    std::lock_guard lock(mutex_);
    return content_types_;
  }

 private:
  httplib::Server server_;
  int status_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
};

class CountingTransport final : public ReportTransport {
 public:
  std::expected<int, std::string> post_json(const std::string&, const std::string&) override {
    ++calls;
    return 200;
  }
  std::atomic<int> calls{0};
};

TEST(CrashUpload, SendsTheJsonEventAndDeletesTheAcceptedReport) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", kQueuedReport);
  FakeService service(200);
  CurlTransport transport;
  test::LogCapture logs;
  auto summary = upload_pending_reports(dir.path(), service.url(), transport);
  EXPECT_EQ(summary.sent, 1);
  EXPECT_FALSE(fs::exists(dir / "report-1-a.crash"));
  auto bodies = service.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(service.content_types()[0], "application/json");
  auto j = nlohmann::json::parse(bodies[0]);
  EXPECT_EQ(j["release"], "quillvox-desktop@1.0.0-beta.17");
  EXPECT_EQ(j["environment"], "production");
  EXPECT_EQ(j["level"], "fatal");
  EXPECT_EQ(j["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(j["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_EQ(j["exception"]["values"][0]["stacktrace"]["frames"][0]["function"], "main");
  EXPECT_EQ(j["breadcrumbs"]["values"][0]["message"], "Starting Quillvox...");
  EXPECT_TRUE(logs.has(log::Level::Info, "Sent crash report report-1-a.crash to 127.0.0.1"));
}

TEST(CrashUpload, RefusedReportsStayForTheNextStart) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", kQueuedReport);
  test::write_file(dir / "report-2-b.crash", kQueuedReport);
  FakeService service(500);
  CurlTransport transport;
  test::LogCapture logs;
  auto summary = upload_pending_reports(dir.path(), service.url(), transport);
  EXPECT_EQ(summary.sent, 0);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(service.bodies().size(), 1u);  // stops at the first refusal
  EXPECT_TRUE(fs::exists(dir / "report-1-a.crash"));
  EXPECT_TRUE(fs::exists(dir / "report-2-b.crash"));
  EXPECT_TRUE(logs.has(log::Level::Warn, "Crash report upload to 127.0.0.1 refused with HTTP 500, kept for later"));
}

TEST(CrashUpload, UnreachableServiceKeepsTheReport) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", kQueuedReport);
  int port;
  {
    FakeService gone(200);
    port = std::stoi(gone.url().substr(17));
  }
  CurlTransport transport(2s);
  auto summary = upload_pending_reports(dir.path(), "http://127.0.0.1:" + std::to_string(port) + "/x", transport);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_TRUE(fs::exists(dir / "report-1-a.crash"));
}

TEST(CrashUpload, UnreadableReportIsSetAsideNotSent) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", "garbage");
  CountingTransport transport;
  auto summary = upload_pending_reports(dir.path(), "http://127.0.0.1:1/x", transport);
  EXPECT_EQ(summary.invalid, 1);
  EXPECT_EQ(transport.calls, 0);
  EXPECT_EQ(test::read_file(dir / "report-1-a.invalid"), "garbage");
}

// Log lines may carry bytes that are not UTF-8 (a window title, a file name);
// such a report must still go out instead of throwing on the upload thread.
TEST(CrashUpload, ReportWithTextThatIsNotUtf8IsStillSent) {
  test::TempDir dir;
  std::string report = kQueuedReport;
  report.replace(report.find("Starting Quillvox..."), 20, "front app \xC9t\xE9 \xFF");
  test::write_file(dir / "report-1-a.crash", report);
  CountingTransport transport;
  UploadSummary summary;
  ASSERT_NO_THROW(summary = upload_pending_reports(dir.path(), "http://127.0.0.1:1/x", transport));
  EXPECT_EQ(summary.sent, 1);
  EXPECT_EQ(transport.calls, 1);
  EXPECT_FALSE(fs::exists(dir / "report-1-a.crash"));
}

TEST(CrashUpload, GuardSendsPendingReportsAtStartOnlyWithAnEndpoint) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", kQueuedReport);
  {
    auto transport = std::make_shared<CountingTransport>();
    CrashOptions options;
    options.report_dir = dir.path();
    options.endpoint = "";
    auto guard = init_crash_reporting(options, transport);
    EXPECT_TRUE(guard->wait_for_uploads(5s));
    guard.reset();
    EXPECT_EQ(transport->calls, 0);
    EXPECT_TRUE(fs::exists(dir / "report-1-a.crash"));
  }
  FakeService service(200);
  CrashOptions options;
  options.report_dir = dir.path();
  options.endpoint = service.url();
  auto guard = init_crash_reporting(options);
  ASSERT_TRUE(guard->wait_for_uploads(10s));
  EXPECT_EQ(service.bodies().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "report-1-a.crash"));
}

}  // namespace
}  // namespace qv::crash
