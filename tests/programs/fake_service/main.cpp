// The fake recognition service as a program, for end-to-end runs of the
// application against a local service:
//
//   fake_service [--port N] [--tls CERT KEY] [--auth accept|reject|silent|close|drop]
//                [--ping-ms N] [--transcript TEXT]
//
// It prints "listening on <url>" and serves until interrupted. START_MIC is
// answered with SERVER_READY; STOP_MIC with a final transcript and its refined
// form (TEXT, default "hello from the fake service").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/fake_service.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: fake_service [--port N] [--tls CERT KEY] [--auth accept|reject|silent|close|drop] "
               "[--ping-ms N] [--transcript TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qv::test::FakeServiceOptions o;
  o.transcript_on_stop = "hello from the fake service";
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--port") {
      const char* v = next();
      if (!v) return usage();
      port = std::atoi(v);
    } else if (a == "--tls") {
      const char* cert = next();
      const char* key = next();
      if (!cert || !key) return usage();
      o.tls = true;
      o.cert_file = cert;
      o.key_file = key;
    } else if (a == "--auth") {
      const char* v = next();
      if (!v) return usage();
      std::string m = v;
      if (m == "accept") o.auth = qv::test::AuthReply::Accept;
      else if (m == "reject") o.auth = qv::test::AuthReply::Reject;
      else if (m == "silent") o.auth = qv::test::AuthReply::Silent;
      else if (m == "close") o.auth = qv::test::AuthReply::Close;
      else if (m == "drop") o.auth = qv::test::AuthReply::Drop;
      else return usage();
    } else if (a == "--ping-ms") {
      const char* v = next();
      if (!v) return usage();
      o.ping_every = std::chrono::milliseconds(std::atoi(v));
    } else if (a == "--transcript") {
      const char* v = next();
      if (!v) return usage();
      o.transcript_on_stop = v;
    } else {
      return usage();
    }
  }
  o.port = static_cast<std::uint16_t>(port);
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  try {
    qv::test::FakeService service(o);
    std::printf("listening on %s\n", service.url().c_str());
    std::fflush(stdout);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_service: %s\n", e.what());
    return 1;
  }
  return 0;
}
