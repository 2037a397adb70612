// From a TEXT_DELIVERY frame leaving the in-process fake service to the last
// character of its text in the simulated field, through each path a delivery
// can take: insertion at the caret through accessibility, and the clipboard
// paste that salvages an insertion the field refused. The span covers the
// client's reader, the message router, the hand-over to the blocking pool,
// the activation check and the injection; the desktop's own waits run on its
// virtual clock and cost nothing here.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "connection/service_pushes.hpp"
#include "core/log/logger.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "protocol/message_router.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/real_clock.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace std::chrono_literals;
namespace platform = qv::platform;

std::int64_t now_ns() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The moment the field last changed, stamped by the wrappers below.
std::atomic<std::int64_t> landed_ns{0};

// The simulated field, noting when an insertion lands.
class StampedElement final : public platform::AxElement {
 public:
  explicit StampedElement(platform::AxElementPtr inner) : inner_(std::move(inner)) {}
  platform::AxResult<std::optional<std::string>> value() override { return inner_->value(); }
  platform::AxResult<std::vector<std::shared_ptr<platform::AxElement>>> children() override {
    return inner_->children();
  }
  platform::AxResult<platform::Role> role() override { return inner_->role(); }
  bool is_secure() override { return inner_->is_secure(); }
  platform::AxResult<platform::TextRange> selected_range() override { return inner_->selected_range(); }
  platform::AxResult<platform::Rect> bounds_for_range(platform::TextRange r) override {
    return inner_->bounds_for_range(r);
  }
  platform::AxResult<platform::Point> position() override { return inner_->position(); }
  platform::AxResult<platform::Size> size() override { return inner_->size(); }
  int set_selected_text(std::string_view text) override {
    const int code = inner_->set_selected_text(text);
    if (code == 0) landed_ns = now_ns();
    return code;
  }
  int set_value(std::string_view text) override {
    const int code = inner_->set_value(text);
    if (code == 0) landed_ns = now_ns();
    return code;
  }

 private:
  platform::AxElementPtr inner_;
};

// The simulated desktop with the field wrapped and the paste stamped.
class StampedDesktop final : public platform::Accessibility, public platform::KeySynth {
 public:
  explicit StampedDesktop(platform::sim::SimDesktop& d) : d_(d) {}
  bool is_trusted() override { return d_.is_trusted(); }
  bool system_element_available() override { return d_.system_element_available(); }
  platform::AxResult<platform::AxElementPtr> system_focused() override { return wrap(d_.system_focused()); }
  platform::AxResult<platform::AxElementPtr> app_focused(int32_t pid) override { return wrap(d_.app_focused(pid)); }
  platform::ManualAccessibilityResult set_manual_accessibility(int32_t pid) override {
    return d_.set_manual_accessibility(pid);
  }
  bool unicode_key_down(std::u32string_view chunk) override { return d_.unicode_key_down(chunk); }
  bool unicode_key_up() override { return d_.unicode_key_up(); }
  void paste_key(bool down) override {
    d_.paste_key(down);
    if (down) landed_ns = now_ns();
  }
  std::expected<void, std::string> copy_keystroke() override { return d_.copy_keystroke(); }

 private:
  static platform::AxResult<platform::AxElementPtr> wrap(platform::AxResult<platform::AxElementPtr> e) {
    if (e && *e) return std::make_shared<StampedElement>(*e);
    return e;
  }
  platform::sim::SimDesktop& d_;
};

struct Sink final : qv::events::EventSink {
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

struct Method final : qv::injector::InjectionMethodSource {
  void with_read_lock(const std::function<void(qv::injector::InjectionMethod)>& fn) override {
    fn(qv::injector::InjectionMethod::Accessibility);
  }
};

// A connected client whose router hands pushes to the delivery code, which
// types into the simulated editor.
struct Harness {
  static constexpr std::int32_t kEditor = 100;

  Harness() {
    if (!std::getenv("QUILLVOX_LOG")) qv::log::install(qv::log::LogFilter{qv::log::Level::Error, {}}, {});
    desktop.add_app(kEditor, "Editor", "");
    desktop.front_pid = kEditor;
    pushes->attach(*router);
    qv::protocol::ClientConfig config = qv::protocol::default_client_config();
    config.url = service.url();
    config.access_token = "bench-token";
    qv::protocol::ClientOptions options;
    options.router = router;
    client.emplace(config, options);
    std::promise<bool> connected;
    boost::asio::co_spawn(
        runtime.executor(),
        [this, &connected]() -> boost::asio::awaitable<void> {
          auto r = co_await qv::protocol::connect(*client);
          if (r) results.emplace(std::move(*r));
          connected.set_value(r.has_value());
        },
        boost::asio::detached);
    auto done = connected.get_future();
    ok = done.wait_for(15s) == std::future_status::ready && done.get();
  }
  ~Harness() {
    if (client) {
      std::promise<void> closed;
      boost::asio::co_spawn(
          runtime.executor(),
          [this, &closed]() -> boost::asio::awaitable<void> {
            co_await qv::protocol::disconnect(*client);
            closed.set_value();
          },
          boost::asio::detached);
      (void)closed.get_future().wait_for(5s);
    }
    runtime.shutdown();
  }

  // One delivery of `text`; answers the span in seconds, or none on a failure.
  std::optional<double> deliver(const std::string& text, int round) {
    auto field = desktop.apps.at(kEditor).focused;
    field->text = "";
    field->selection = {0, 0};
    landed_ns = 0;
    const std::int64_t sent = now_ns();
    service.send_json({{"type", "TEXT_DELIVERY"},
                       {"session_id", service.current_session()},
                       {"payload", {{"refined_text", text}, {"round_id", "bench-" + std::to_string(round)}}}});
    // The reply follows the landing; the desktop is left alone until then.
    if (!service.wait_for_text("TEXT_DELIVERY_RESULT", 5s) || field->text != text || landed_ns == 0)
      return std::nullopt;
    return static_cast<double>(landed_ns.load() - sent) / 1e9;
  }

  qv::runtime::RealClock clock;
  qv::state::AppState app{clock};
  qv::test::FakeService service;
  qv::runtime::IoRuntime runtime{2};
  platform::sim::SimDesktop desktop;
  StampedDesktop stamped{desktop};
  platform::DesktopPorts ports{desktop, stamped, stamped, desktop, desktop.clock};
  qv::desktop::FocusQueries focus{ports};
  qv::injector::ClipboardPaster paster{ports};
  Method method;
  qv::injector::TextInjector injector{ports, focus, paster, method};
  Sink events;
  std::mutex injection_lock;
  std::shared_ptr<qv::protocol::MessageRouter> router = std::make_shared<qv::protocol::MessageRouter>();
  std::shared_ptr<qv::connection::ServicePushes> pushes = std::make_shared<qv::connection::ServicePushes>(
      qv::connection::PushDeps{app, events, focus, injector, desktop.clock, injection_lock,
                               [this](std::function<void()> f) { runtime.run_blocking(std::move(f)); }, {}});
  std::optional<qv::protocol::WebSocketClient> client;
  std::optional<qv::protocol::ResultQueue> results;
  bool ok = false;
};

// Path 0: accessibility insertion lands. Path 1: the field refuses it and the
// clipboard paste delivers the text.
void BM_TextDeliveryToField(benchmark::State& state) {
  const bool paste = state.range(0) == 1;
  state.SetLabel(paste ? "clipboard paste" : "accessibility");
  Harness h;
  if (!h.ok) return state.SkipWithError("the client did not connect to the fake service");
  h.desktop.apps.at(Harness::kEditor).focused->set_selected_error = paste ? platform::kAxNoValue : 0;
  const std::string text = "Sent from the phone: 语音输入让打字更快。 and then some more words to type 😀.";
  int round = 0;
  for (auto _ : state) {
    auto span = h.deliver(text, ++round);
    if (!span) return state.SkipWithError("the text did not arrive exactly");
    state.SetIterationTime(*span);
  }
}
BENCHMARK(BM_TextDeliveryToField)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
