// The command layer as the pages reach it: the program assembled on the
// simulated shell, desktop and microphone, talking to the fake recognition
// service, with every command of the table invoked through the shell's page
// requests (the update commands are the updater's and tested with it).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/run.hpp"
#include "commands/dispatcher.hpp"
#include "config/settings_encode.hpp"
#include "config/settings_file.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/text_fixture.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using platform::Json;

constexpr std::int32_t kEditor = 100;
constexpr const char* kSpoken = "Spoken through the record button.";

struct Program {
  explicit Program(TempDir& home, const std::vector<float>& speech, AuthReply auth = AuthReply::Accept) {
    FakeServiceOptions so;
    so.transcript_on_stop = kSpoken;
    so.auth = auth;
    service = std::make_unique<FakeService>(so);
    desktop.add_app(kEditor, "Editor", "");
    desktop.front_pid = kEditor;
    platform::sim::SimMicSpec spec;
    spec.name = "Studio Mic";
    spec.rate = 16000;
    spec.buffer_frames = 160;
    spec.signal = platform::sim::samples(speech, true);
    mic.add_device(std::move(spec));
    mic.set_default("Studio Mic");
    options.paths.home = home.path();
    options.paths.config_home = home / "config";
    options.paths.data_home = home / "data";
    options.load_settings = [](const env::Paths&) {
      config::Settings s;
      s.capture_input_context = false;
      s.voice_input_trigger.keyboard.hotkey = s.hotkey = "Alt+R";
      s.translate_hotkey = "Alt+T";
      s.voice_input_trigger.touchpad = config::TouchpadTrigger::Disabled;
      s.injection_method = config::InjectionMethod::KeyboardSimulation;
      return s;
    };
    options.power = &power;
    options.audio_input = &mic;
    options.desktop.emplace(platform::DesktopPorts{desktop, desktop, desktop, desktop, desktop.clock});
    options.input.touch = &touchpads;
    options.voice.websocket_url = [this] { return service->url(); };
    options.voice.api_base_url = [] { return std::string("http://127.0.0.1:9"); };
    options.voice.own_pid = 999;
    options.voice.collect_corrections = false;
    // The microphone's time runs ahead of the wall clock.
    pacer = std::thread([this] {
      while (pacing) {
        mic.advance(20ms);
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Program() {
    pacing = false;
    pacer.join();
  }

  std::string field() {
    auto f = desktop.apps.at(kEditor).focused;
    return f && f->text ? *f->text : std::string();
  }

  std::unique_ptr<FakeService> service;
  platform::sim::SimDesktop desktop;
  platform::sim::SimAudioInput mic;
  platform::sim::SimPowerAssertions power;
  runtime::VirtualClock input_clock;
  platform::sim::SimInput touchpads{input_clock};
  platform::sim::SimShell shell;
  app::RunOptions options;
  std::atomic<bool> pacing{true};
  std::thread pacer;
};

std::expected<platform::PageAnswer, std::string> ask_page(platform::sim::SimShell& shell, const std::string& cmd,
                                                          Json args = Json::object(),
                                                          const std::string& window = "main") {
  auto r = shell.page_request_wait(window, cmd, std::move(args), 20s);
  EXPECT_TRUE(r.has_value()) << cmd << " was never answered";
  return r.value_or(std::unexpected(std::string("no answer")));
}

TEST(PageCommands, EveryCommandOfTheTableAnswersThroughThePages) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir home;
  Program p(home, speech_16k(home.path(), "Please type what I say into the editor."));
  const env::Paths paths = p.options.paths;  // the options are moved into the program
  std::set<std::string> invoked;
  auto ask = [&](const std::string& cmd, Json args = Json::object(), const std::string& window = "main") {
    invoked.insert(cmd);
    return ask_page(p.shell, cmd, std::move(args), window);
  };

  p.shell.set_script([&](platform::sim::SimShell& s) {
    // Sign-in from the page starts the persistent connection.
    ASSERT_TRUE(ask("update_auth_state", {{"isSignedIn", true}, {"authToken", "page-token"}}));
    auto auth = p.service->wait_for_text("AUTH", 10s);
    ASSERT_TRUE(auth) << "the service never saw AUTH";
    // The answer to the service's device question goes out on the published connection.
    EXPECT_TRUE(eventually(
        [&] {
          return ask("respond_device_remember", {{"accepted", true}}) &&
                 p.service->wait_for_text("DEVICE_REMEMBER_RESPONSE", 200ms);
        },
        10s));
    EXPECT_EQ(ask("get_app_state")->at("recording_state"), "Idle");

    // Settings read and written back; the file holds the change.
    auto settings = ask("get_settings");
    ASSERT_TRUE(settings);
    Json changed = Json::parse(settings->dump());
    changed["language"] = "de-DE";
    ASSERT_TRUE(ask("update_settings", {{"settings", changed}}));
    EXPECT_NE(read_file(config::settings_path(paths)).find("\"de-DE\""), std::string::npos);
    ASSERT_TRUE(ask("set_hotkey", {{"hotkey", "Alt+K"}}));
    EXPECT_EQ(s.sim_shortcuts().registered().size(), 2u);

    // A recording from the record button types the service's text.
    ASSERT_TRUE(ask("start_recording"));
    ASSERT_TRUE(p.service->wait_for_text("START_MIC", 10s));
    ASSERT_TRUE(eventually([&] { return p.service->frames().size() > 20; }, 20s));
    auto stopped = ask("stop_recording");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, kSpoken);
    EXPECT_EQ(p.field(), kSpoken);
    ASSERT_TRUE(ask("reset_recording_state"));

    // Devices and the microphone list.
    auto devices = ask("get_audio_devices");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->at(0)["id"], "Studio Mic");
    EXPECT_EQ(ask("check_microphone_available"), true);
    auto mics = ask("get_mic_config");
    ASSERT_TRUE(mics);
    EXPECT_EQ(mics->at("preferences").size(), 2u);
    ASSERT_TRUE(ask("update_mic_preferences", {{"preferences", mics->at("preferences")}}));
    ASSERT_TRUE(ask("set_audio_device", {{"deviceId", "Studio Mic"}}));

    // The connection outside a recording.
    auto test = ask("test_websocket_connection");
    ASSERT_TRUE(test) << test.error();
    EXPECT_TRUE(test->get<std::string>().starts_with("Connection successful to ws://127.0.0.1:"));
    ASSERT_TRUE(ask("connect_websocket"));
    ASSERT_TRUE(ask("disconnect_websocket"));

    // Desktop commands.
    EXPECT_EQ(ask("check_accessibility_permission"), true);
    EXPECT_EQ(ask("request_accessibility_permission"), true);
    EXPECT_EQ(ask("check_touchpad_access"), "available");
    p.touchpads.set_touchpads(0);
    EXPECT_EQ(ask("check_touchpad_access"), "no_touchpad");
    p.touchpads.fail_touch_start(platform::TouchFailure{platform::TouchError::NoAccess, "cannot read"});
    EXPECT_EQ(ask("check_touchpad_access"), "no_access");
    ASSERT_TRUE(ask("inject_text", {{"text", " and more"}}));
    EXPECT_EQ(p.field(), std::string(kSpoken) + " and more");
    EXPECT_EQ(ask("inject_text", {{"text", std::string(100'001, 'x')}}).error(),
              "Text too long for injection (100001 bytes, max 100000)");
    auto caret = ask("get_caret_position");
    if (caret) {
      EXPECT_TRUE(caret->is_array() && caret->size() == 2u);
    }
    ASSERT_TRUE(ask("set_launch_at_login", {{"enabled", true}}));
    EXPECT_EQ(ask("get_launch_at_login"), true);

    // The overlay's own commands from its page; others are refused there.
    ASSERT_TRUE(ask("show_overlay", Json::object(), "overlay"));
    EXPECT_TRUE(s.sim_window("overlay")->is_visible());
    ASSERT_TRUE(ask("set_overlay_interactive", {{"interactive", true}}, "overlay"));
    ASSERT_TRUE(ask("ensure_overlay_visible", Json::object(), "overlay"));
    ASSERT_TRUE(ask("fly_overlay_to_cursor"));
    ASSERT_TRUE(ask("hide_overlay"));
    EXPECT_FALSE(s.sim_window("overlay")->is_visible());
    EXPECT_EQ(ask("inject_text", {{"text", "x"}}, "overlay").error(), "command inject_text not allowed in window overlay");

    ASSERT_TRUE(ask("log_frontend", {{"message", "from the page"}}));
    EXPECT_EQ(ask("get_backend_url"), "http://127.0.0.1:9");
    ASSERT_TRUE(ask("show_main_window"));
    EXPECT_TRUE(s.sim_window("main")->is_visible());
    // Sign-in through the browser starts a loopback server on a port of its own.
    auto port = ask("start_auth_callback_server");
    ASSERT_TRUE(port) << port.error();
    EXPECT_GT(port->get<int>(), 0);
    // Nothing is selected in the editor: polishing answers with a tip only.
    auto polish = ask("process_selected_text", {{"action", "polish"}});
    EXPECT_TRUE(polish) << polish.error();
    EXPECT_EQ(ask("process_selected_text", {{"action", "shout"}}).error(),
              "Invalid action 'shout'. Allowed: [\"translate\", \"correct\", \"polish\"]");
    ASSERT_TRUE(ask("update_auth_state", {{"isSignedIn", false}}));
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(app::run_with(p.shell, std::move(p.options)), 0);

  std::set<std::string> expected;
  for (const auto& row : commands::command_table()) expected.insert(std::string(row.name));
  for (const char* updater : {"check_for_update", "download_and_install_update", "restart_app", "get_update_device_id"})
    expected.erase(updater);
  EXPECT_EQ(invoked, expected);
  EXPECT_TRUE(logs.has(log::Level::Info, "[Frontend] from the page"));
  EXPECT_FALSE(logs.contains("page-token"));
}

// The output method chosen on the page holds after a restart: the next
// program reads it from the settings file and pastes with it.
TEST(PageCommands, TheOutputMethodSavedOnThePageIsUsedAfterARestart) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  TempDir home;
  const auto speech = speech_16k(home.path(), "Please type what I say into the editor.");
  {
    Program first(home, speech);
    first.shell.set_script([&](platform::sim::SimShell& s) {
      auto settings = ask_page(s, "get_settings");
      ASSERT_TRUE(settings);
      Json changed = Json::parse(settings->dump());
      changed["injection_method"] = "Clipboard";
      ASSERT_TRUE(ask_page(s, "update_settings", {{"settings", changed}}));
      s.click_tray_menu("quit");
    });
    ASSERT_EQ(app::run_with(first.shell, std::move(first.options)), 0);
  }

  LogCapture logs;
  Program second(home, speech);
  second.options.load_settings = nullptr;  // the settings file, as a real start reads it
  second.shell.set_script([&](platform::sim::SimShell& s) {
    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", true}, {"authToken", "page-token"}}));
    ASSERT_TRUE(ask_page(s, "start_recording"));
    ASSERT_TRUE(second.service->wait_for_text("START_MIC", 10s));
    ASSERT_TRUE(eventually([&] { return second.service->frames().size() > 20; }, 20s));
    auto stopped = ask_page(s, "stop_recording");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(second.field(), kSpoken);
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(app::run_with(second.shell, std::move(second.options)), 0);
  EXPECT_EQ(logs.count_containing("using Clipboard (resolved: Clipboard)"), 1);
  EXPECT_FALSE(logs.contains("using Auto"));
  EXPECT_NE(std::ranges::find(second.desktop.clipboard_writes, kSpoken), second.desktop.clipboard_writes.end());
}

// The page refreshes its token on a schedule, here in the middle of a
// dictation on the persistent connection: the dictation keeps its connection
// to the end and its text is typed; only then does the manager connect
// afresh with the new token.
TEST(PageCommands, ATokenRefreshMidDictationLeavesTheDictationItsConnection) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir home;
  Program p(home, speech_16k(home.path(), "Please type what I say into the editor."));
  auto audio_frames = [&] { return p.service->binary_frames(); };
  auto published = [&](platform::sim::SimShell& s) {
    s.run_pending();
    // Emitted in the same turn of the runtime that publishes the connection.
    for (const auto& [name, payload] : s.sim_window("main")->events())
      if (name == "connection_state_changed" && payload == "connected") return true;
    return false;
  };

  p.shell.set_script([&](platform::sim::SimShell& s) {
    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", true}, {"authToken", "token-before"}}));
    ASSERT_TRUE(eventually([&] { return published(s); }, 10s));
    ASSERT_TRUE(ask_page(s, "start_recording"));
    ASSERT_TRUE(p.service->wait_for_text("START_MIC", 10s));
    ASSERT_TRUE(eventually([&] { return audio_frames() > 10; }, 20s));

    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", true}, {"authToken", "token-after"}}));
    const auto at_refresh = audio_frames();
    EXPECT_TRUE(eventually([&] { return audio_frames() > at_refresh + 10; }, 10s)) << "the refresh cut the audio";
    auto stopped = ask_page(s, "stop_recording");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, kSpoken);
    EXPECT_EQ(p.field(), kSpoken);
    for (const auto& f : p.service->frames()) {
      EXPECT_EQ(f.connection, 1) << "the dictation moved to another connection";
      if (!f.binary && f.data.find("\"STOP_MIC\"") != std::string::npos) break;
    }

    // Afterwards the manager replaces the connection with one on the new token.
    ASSERT_TRUE(p.service->wait_for_connections(2, 10s));
    const auto first = p.service->wait_for_text("AUTH", 1s);
    const auto second = p.service->wait_for_text("AUTH", 10s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["payload"]["token"], "token-before");
    EXPECT_EQ((*second)["payload"]["token"], "token-after");
    EXPECT_TRUE(eventually([&] { return p.service->connections_open() == 1; }, 10s)) << "the old connection stayed";
    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", false}}));
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(app::run_with(p.shell, std::move(p.options)), 0);
  EXPECT_FALSE(logs.contains("token-after"));
}

// Signing out is the user ending the account's session: the service sees the
// device go offline at once, even mid-dictation, and the dictation ends with
// it, typing the text the user saw and leaving nothing open.
TEST(PageCommands, ASignOutMidDictationClosesTheConnectionAndEndsTheDictationWithTheTextSoFar) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir home;
  Program p(home, speech_16k(home.path(), "Please type what I say into the editor."));
  auto stops = [](platform::sim::SimShell& s) {
    s.run_pending();
    std::vector<Json> out;
    for (const auto& [name, payload] : s.sim_window("main")->events())
      if (name == "recording_stopped") out.push_back(payload);
    return out;
  };

  p.shell.set_script([&](platform::sim::SimShell& s) {
    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", true}, {"authToken", "token-before"}}));
    ASSERT_TRUE(ask_page(s, "start_recording"));
    ASSERT_TRUE(p.service->wait_for_text("START_MIC", 10s));
    p.service->send_json({{"type", "ASR_PARTIAL"},
                          {"session_id", p.service->current_session()},
                          {"payload", {{"text", "Please type"}, {"is_final", false}, {"round_id", *p.service->current_round()}}}});
    ASSERT_TRUE(eventually([&] { return ask_page(s, "get_app_state")->at("transcription_text") == "Please type"; }, 10s));

    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", false}}));
    EXPECT_TRUE(eventually([&] { return p.service->connections_open() == 0; }, 5s)) << "the device stayed online";
    // No stop from the user: the sign-out ended the dictation.
    ASSERT_TRUE(eventually([&] { return !stops(s).empty(); }, 10s)) << "the dictation outlived the sign-out";
    EXPECT_EQ(stops(s), std::vector<Json>{"Please type"});
    EXPECT_EQ(p.field(), "Please type");
    EXPECT_EQ(ask_page(s, "get_app_state")->at("recording_state"), "Idle");
    EXPECT_TRUE(eventually([&] { return p.mic.open_streams() == 0 && p.power.held() == 0; }, 5s));
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(app::run_with(p.shell, std::move(p.options)), 0);
}

// A quit while a start waits for the service to answer its AUTH: the start's
// task ends with the runtime while the voice input it belongs to is still
// there, and the microphone and the power assertion are let go.
TEST(PageCommands, AQuitWhileAStartWaitsForAuthEndsTheStartCleanly) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir home;
  Program p(home, speech_16k(home.path(), "Please type what I say into the editor."), AuthReply::Silent);
  const std::size_t held_before = p.power.held();
  p.shell.set_script([&](platform::sim::SimShell& s) {
    // The persistent connection's AUTH goes unanswered, so the start opens its own.
    ASSERT_TRUE(ask_page(s, "update_auth_state", {{"isSignedIn", true}, {"authToken", "page-token"}}));
    // Its answer comes once the start has its connection: not before the quit.
    EXPECT_FALSE(s.page_request("main", "start_recording", {}).has_value());
    ASSERT_TRUE(eventually([&] { return p.service->text_frames("AUTH") >= 2; }, 10s))
        << "the start never sent its own AUTH";
    EXPECT_EQ(p.service->text_frames("START_MIC"), 0);
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(app::run_with(p.shell, std::move(p.options)), 0);
  EXPECT_EQ(p.mic.open_streams(), 0u);
  EXPECT_EQ(p.power.held(), held_before) << "the recording's power assertion stayed";
}

}  // namespace
}  // namespace qv::test
