// The command dispatcher over the simulated shell, a real runtime and a
// virtual clock, with fakes for the voice input's streaming and desktop.
// call() invokes a command as a page would and waits (bounded) for its one
// answer, running the tasks posted to the shell's main thread meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {

// Counts what the commands asked of the connection; connect answers as told.
struct FakeStreaming final : session::StreamingPort {
  protocol::WebSocketClient new_client(protocol::ClientConfig config) override {
    configs.push_back(config);
    return protocol::WebSocketClient(std::move(config));
  }
  boost::asio::awaitable<Result<protocol::ResultQueue>> connect(protocol::WebSocketClient client) override {
    ++connects;
    if (connect_error) co_return std::unexpected(*connect_error);
    client.replace_connection(std::make_shared<protocol::Connection>());
    co_return protocol::ResultQueue(4);
  }
  boost::asio::awaitable<void> disconnect(protocol::WebSocketClient) override {
    ++disconnects;
    co_return;
  }
  boost::asio::awaitable<Result<void>> send_message(protocol::WebSocketClient, protocol::ClientMessage) override {
    co_return Result<void>{};
  }
  Result<void> prepare_round(const protocol::WebSocketClient&, bool, std::uint16_t, std::uint16_t, std::uint32_t,
                             bool) override {
    return {};
  }
  void stop_audio_sending(const protocol::WebSocketClient&) override {}
  Result<void> finish_round(const protocol::WebSocketClient&) override { return {}; }
  void send_stop_mic_sync(const protocol::WebSocketClient&) override {}
  void spawn_transcription_handler(protocol::ResultQueue, session::HandlerKind) override { ++handlers; }
  void spawn_post_recording_heartbeat(const protocol::WebSocketClient&) override {}

  std::vector<protocol::ClientConfig> configs;
  // Counted on the runtime's threads while a test polls them.
  std::atomic<std::size_t> disconnects{0};
  std::atomic<int> connects{0}, handlers{0};
  std::optional<AppError> connect_error;
};

class CommandRig {
 public:
  CommandRig() {
    auto st = std::make_shared<state::AppState>(clock);
    managed.manage(st);
    (void)shell.create_window(window("main"));
    (void)shell.create_window(window("overlay"));
    deps.voice.streaming = &streaming;
    deps.voice.start_connection_manager = [this] { return !app().connection_manager_running.exchange(true); };
    deps.voice.inject_text = [this](std::string_view text) -> Result<void> {
      typed.push_back(std::string(text));
      return {};
    };
    deps.set_input_trigger_activity = [this](bool on) { trigger_activity.push_back(on); };
  }
  ~CommandRig() { runtime.shutdown(); }

  state::AppState& app() { return managed.state(); }

  std::optional<commands::CommandResult> call(std::string name, commands::Args args = commands::Args::object(),
                                              std::string window = "main", bool bytes = false) {
    auto out = std::make_shared<std::optional<commands::CommandResult>>();
    auto answers = std::make_shared<std::atomic<int>>(0);
    commands::Call c{.name = std::move(name), .args = std::move(args), .bytes_payload = bytes, .window = window};
    if (!dispatcher.invoke_handler(std::move(c), [out, answers](commands::CommandResult r) {
          if ((*answers)++ == 0) *out = std::move(r);
        }))
      return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!out->has_value() && std::chrono::steady_clock::now() < until) {
      shell.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    shell.run_pending();
    last_answer_count = answers->load();
    return *out;
  }

  TempDir dir;
  platform::sim::SimShell shell;
  runtime::VirtualClock clock;
  runtime::IoRuntime runtime;
  state::ManagedState managed;
  RigEvents events;
  FakeStreaming streaming;
  std::vector<std::string> typed;
  std::vector<bool> trigger_activity;
  int last_answer_count = 0;
  commands::CommandDeps deps{
      .shell = shell,
      .managed = managed,
      .events = events,
      .clock = clock,
      .executor = runtime.executor(),
      .run_blocking = [this](std::function<void()> f) { runtime.run_blocking(std::move(f)); },
      .paths = paths_in(dir),
      .websocket_url = [] { return std::string("ws://127.0.0.1:9/ws/audio"); },
      .api_base_url = [] { return std::string("http://127.0.0.1:9"); },
      .built_in_api_base_url = "https://api.quillvox.example",
  };
  commands::Dispatcher dispatcher{deps};

 private:
  static platform::WindowSpec window(std::string label) {
    platform::WindowSpec s;
    s.label = std::move(label);
    s.visible = false;
    return s;
  }
  static env::Paths paths_in(const TempDir& dir) {
    env::Paths p;
    p.home = dir.path();
    p.config_home = dir.path() / "config";
    p.data_home = dir.path() / "data";
    return p;
  }
};

}  // namespace qv::test
