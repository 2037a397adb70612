// The linux desktop backend against a real GTK window under Xvfb, with an
// AT-SPI bus and a window manager (tests/gui/desktop-session).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "../../unit/injector/injector_test_support.hpp"
#include "core/text/utf8.hpp"
#include "correction/correction_collector.hpp"
#include "correction/jieba_segmenter.hpp"
#include "support/fake_rest_peer.hpp"
#include "support/log_capture.hpp"
#include "desktop/focus_queries.hpp"
#include "injector/text_injector.hpp"
#include "platform/linux/key_slots.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/xtest_keys.hpp"
#include "runtime/real_clock.hpp"
#include "support/private_a11y_bus.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

// Xlib last: its macros (None, True) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qv {
namespace {

using injector::InjectionMethod;
using injector::LandingVerdict;
using test::eventually;
using namespace std::chrono_literals;

const std::string kMixed = "Hello, world! 你好世界，语音输入 😀🎉 done";
// Every Russian letter, small and capital (66), none on a "us" layout: more
// than two levels of the spare keycodes hold on this server.
const std::string kRussian =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. "
    "ШИРОКАЯ ЭЛЕКТРИФИКАЦИЯ ЮЖНЫХ ГУБЕРНИЙ ДАСТ МОЩНЫЙ ТОЛЧОК ПОДЪЁМУ СЕЛЬСКОГО ХОЗЯЙСТВА. ";

// `n` distinct CJK characters: more than any number of levels holds.
std::string many_distinct(std::size_t n) {
  std::u32string cps;
  for (char32_t c = U'\u4E00'; cps.size() < n; c += 7) cps.push_back(c);
  return text::encode_utf8(cps);
}

// Off-layout text that binds keys at every level, takes them over (the CJK
// run) and binds them again.
std::string every_level_text() { return kRussian + kRussian + many_distinct(100) + kRussian; }

class DesktopGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_clock = new runtime::RealClock();
    desk = new platform::linux_backend::LinuxDesktop(*runtime_clock);
    fixture = new test::TextFixture();
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
    // Delayed clipboard restores refer to the desktop: let them finish.
    struct timespec ts{1, 500'000'000};
    nanosleep(&ts, nullptr);
    delete desk;
    desk = nullptr;
    delete runtime_clock;
    runtime_clock = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(fixture->started()) << "the GTK fixture did not show its window";
    ASSERT_TRUE(eventually([&] { return focus.get_frontmost_app_pid() == fixture->pid(); }))
        << "the fixture is not the active window";
    ASSERT_TRUE(desk->accessibility.is_trusted()) << "no accessibility bus";
  }

  // Clears the entry, focuses it and waits until AT-SPI sees the focus there.
  void focus_entry(const std::string& text = "") {
    ASSERT_TRUE(fixture->command("set entry " + text));
    ASSERT_TRUE(fixture->command("focus entry"));
    ASSERT_TRUE(fixture->wait_for_entry(text));
    ASSERT_TRUE(eventually([&] {
      auto el = desk->accessibility.system_focused();
      if (!el || !*el) return false;
      auto role = (*el)->role();
      return role && role->kind == platform::RoleKind::TextField;
    })) << "the entry never had the accessibility focus";
  }

  static inline runtime::RealClock* runtime_clock = nullptr;
  static inline platform::linux_backend::LinuxDesktop* desk = nullptr;
  static inline test::TextFixture* fixture = nullptr;
  desktop::FocusQueries focus{desk->ports()};
  injector::ClipboardPaster paster{desk->ports()};
  injector::testing::FixedMethod method{InjectionMethod::KeyboardSimulation};
  injector::TextInjector inj{desk->ports(), focus, paster, method};
};

TEST(LinuxPaste, TerminalsGetControlShiftV) {
  using platform::linux_backend::is_terminal_class;
  EXPECT_TRUE(is_terminal_class("Gnome-terminal"));
  EXPECT_TRUE(is_terminal_class("kitty"));
  EXPECT_FALSE(is_terminal_class("Qv_text_fixture"));
  EXPECT_FALSE(is_terminal_class(""));
}

TEST(LinuxKeys, KeysymsForCharacters) {
  using platform::linux_backend::keysym_for;
  EXPECT_EQ(keysym_for(U'a'), KeySym('a'));
  EXPECT_EQ(keysym_for(U'é'), KeySym(0xE9));
  EXPECT_EQ(keysym_for(U'\n'), KeySym(XK_Return));
  EXPECT_EQ(keysym_for(U'\t'), KeySym(XK_Tab));
  EXPECT_EQ(keysym_for(U'语'), KeySym(0x01000000 | 0x8BED));
  EXPECT_EQ(keysym_for(U'😀'), KeySym(0x01000000 | 0x1F600));
  EXPECT_EQ(keysym_for(U'\x07'), KeySym(NoSymbol));
}

TEST_F(DesktopGui, FrontmostApplicationIsTheFixture) {
  EXPECT_EQ(focus.get_frontmost_app_pid(), fixture->pid());
  auto name = focus.get_frontmost_app_name();
  ASSERT_TRUE(name);
  EXPECT_NE(name->find("fixture"), std::string::npos) << *name;
  EXPECT_TRUE(focus.activate_app_by_pid(fixture->pid()));
  EXPECT_FALSE(focus.activate_app_by_pid(999999));
  auto screen = focus.get_cursor_screen_frame();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width, 1280);
  EXPECT_EQ(screen->height, 800);
}

TEST_F(DesktopGui, EachMethodTypesMixedTextExactly) {
  struct Case { InjectionMethod m; bool at_cursor; const char* name; };
  const Case cases[] = {
      {InjectionMethod::KeyboardSimulation, true, "keys"},
      {InjectionMethod::Clipboard, true, "clipboard"},
      {InjectionMethod::Accessibility, true, "accessibility insert"},
      {InjectionMethod::Accessibility, false, "accessibility replace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focus_entry(c.at_cursor ? "" : "old text");
    method.method = c.m;
    auto r = c.at_cursor ? inj.inject_at_cursor(kMixed) : inj.inject_text(kMixed);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(fixture->wait_for_entry(kMixed)) << "entry holds '" << fixture->entry_text() << "'";
    EXPECT_EQ(inj.verify_injection_landed(kMixed, std::string()), LandingVerdict::Landed);
  }
}

TEST_F(DesktopGui, HeldModifiersDoNotChangeTypedText) {
  focus_entry();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  XTestFakeKeyEvent(d, shift, True, CurrentTime);  // the user still holds Shift
  XSync(d, False);
  auto r = inj.inject_text_keyboard("abc 中文");
  XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  ASSERT_TRUE(r);
  EXPECT_TRUE(fixture->wait_for_entry("abc 中文")) << "entry holds '" << fixture->entry_text() << "'";
}

// The user's Shift and Caps Lock, pressed through XTest on a connection of
// the test's own. However a test ends, Shift is let go of and the lock is off
// again, so that the tests after it type as usual.
class UserKeys {
 public:
  UserKeys() : d_(XOpenDisplay(nullptr)) {
    if (d_) {
      shift_ = XKeysymToKeycode(d_, XK_Shift_L);
      caps_ = XKeysymToKeycode(d_, XK_Caps_Lock);
    }
  }
  ~UserKeys() {
    if (!d_) return;
    hold_shift(false);
    if (caps_locked()) tap_caps_lock(false);
    XCloseDisplay(d_);
  }
  UserKeys(const UserKeys&) = delete;
  UserKeys& operator=(const UserKeys&) = delete;

  bool open() const { return d_ != nullptr; }
  // The server takes faked keys in from its input queue, after XSync has
  // returned: true once the lock is `lock_after`.
  bool tap_caps_lock(bool lock_after) {
    XTestFakeKeyEvent(d_, caps_, True, CurrentTime);
    XTestFakeKeyEvent(d_, caps_, False, CurrentTime);
    XSync(d_, False);
    return eventually([&] { return caps_locked() == lock_after; }, 10s);
  }
  void hold_shift(bool down) {
    if (down == shift_held_) return;
    XTestFakeKeyEvent(d_, shift_, down ? True : False, CurrentTime);
    XSync(d_, False);
    shift_held_ = down;
  }

 private:
  bool caps_locked() {
    XkbStateRec st{};
    return XkbGetState(d_, XkbUseCoreKbd, &st) == Success && (st.locked_mods & LockMask) != 0;
  }

  Display* d_;
  KeyCode shift_ = 0, caps_ = 0;
  bool shift_held_ = false;
};

TEST_F(DesktopGui, CapsLockDoesNotChangeTypedText) {
  focus_entry();
  UserKeys user;
  ASSERT_TRUE(user.open());
  ASSERT_TRUE(user.tap_caps_lock(true));  // the user's Caps Lock is on
  auto r = inj.inject_text_keyboard("abc Def");
  EXPECT_TRUE(user.tap_caps_lock(false));
  ASSERT_TRUE(r);
  EXPECT_TRUE(fixture->wait_for_entry("abc Def")) << "entry holds '" << fixture->entry_text() << "'";
}

TEST_F(DesktopGui, ManyDistinctCharactersOutnumberingSpareKeycodes) {
  // More distinct characters than the keyboard map has free keycodes: the
  // keycodes are rebound while typing, and no character may come out wrong.
  focus_entry();
  const std::string text =
      "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈剑号巨阙珠称夜光果珍李柰菜重芥姜";
  ASSERT_TRUE(inj.inject_text_keyboard(text));
  EXPECT_TRUE(fixture->wait_for_entry(text, std::chrono::seconds(20))) << "entry holds '" << fixture->entry_text() << "'";
}

TEST_F(DesktopGui, KeysTypeExactlyAfterASwitchToANonLatinLayout) {
  // The desktop was set up under "us": the switch replaces the keyboard map
  // (and bindings made before it); Latin letters then need borrowed keys.
  struct Restore {
    ~Restore() { EXPECT_EQ(std::system("setxkbmap us"), 0); }
  } restore;
  ASSERT_TRUE(inj.inject_text_keyboard("中"));  // a binding made under "us"
  ASSERT_EQ(std::system("setxkbmap ru"), 0);
  focus_entry();
  const std::string text =
      "The quick brown fox jumps over the lazy dog, Съешь же ещё этих булок. 你好世界 😀 QWERTY 123!";
  ASSERT_TRUE(inj.inject_text_keyboard(text));
  EXPECT_TRUE(fixture->wait_for_entry(text, std::chrono::seconds(20))) << "entry holds '" << fixture->entry_text() << "'";
}

TEST_F(DesktopGui, OffLayoutTextOnEveryKeyLevelTypesExactly) {
  // Shift and Caps Lock are let go of and off for the typing; characters on
  // the borrowed keys' Shift and Level3 levels must come out as they are.
  UserKeys user;
  ASSERT_TRUE(user.open());
  struct Case { const char* what; bool hold_shift, caps_lock; std::string text; };
  const Case cases[] = {
      {"nothing held", false, false, every_level_text()},
      {"the user holds Shift", true, false, kRussian},
      {"Caps Lock is on", false, true, kRussian},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    focus_entry();
    user.hold_shift(c.hold_shift);
    if (c.caps_lock) {
      ASSERT_TRUE(user.tap_caps_lock(true));
    }
    auto r = inj.inject_text_keyboard(c.text);
    user.hold_shift(false);
    if (c.caps_lock) {
      EXPECT_TRUE(user.tap_caps_lock(false));
    }
    ASSERT_TRUE(r);
    EXPECT_TRUE(fixture->wait_for_entry(c.text, std::chrono::seconds(30))) << "entry holds '" << fixture->entry_text() << "'";
  }
}

TEST(XlibClientKeys, OffLayoutTextOnEveryKeyLevelTypesExactly) {
  // A client that reads keys through Xlib alone, as xterm does, must see the
  // borrowed keys' levels as GTK does. Under load such a client can look a
  // key up before it has taken in the map change made just before the key:
  // the keys are bound by a first typing, and the text typed on a map that
  // no longer changes.
  test::TextFixture window{test::TextFixture::XlibWindow{}};
  ASSERT_TRUE(window.started()) << "the Xlib fixture did not get the focus";
  platform::linux_backend::XTestKeys keys;
  ASSERT_GE(keys.slot_count(), 76u) << "no Level3 key: the levels under test are not used";
  auto type = [&](const std::string& text) {
    for (const auto& chunk : injector::keyboard_chunks(text::decode_utf8(text)))
      if (!keys.unicode_key_down(chunk)) return false;
    return true;
  };
  // Bound once the client shows a typing of them exactly: a client that kept
  // a stale copy of the map has taken in the change by the next try.
  bool current = false;
  for (int attempt = 0; attempt < 5 && !current; ++attempt) {
    ASSERT_TRUE(window.command("set entry "));
    ASSERT_TRUE(type(kRussian));
    current = window.wait_for_entry(kRussian, 10s);
  }
  ASSERT_TRUE(current) << "the client never showed the bound keys right: '" << window.entry_text() << "'";
  ASSERT_TRUE(window.command("set entry "));
  const std::string text = kRussian + kRussian;
  ASSERT_TRUE(type(text));
  EXPECT_TRUE(window.wait_for_entry(text, std::chrono::seconds(30))) << "window holds '" << window.entry_text() << "'";
}

// The map's own description of each key: its groups, types, fixed parts and
// symbols.
std::vector<std::vector<unsigned long>> key_descriptions(Display* d) {
  std::vector<std::vector<unsigned long>> out;
  XkbDescPtr m = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask, XkbUseCoreKbd);
  if (m == nullptr) return out;
  for (int kc = m->min_key_code; kc <= m->max_key_code; ++kc) {
    std::vector<unsigned long> key{static_cast<unsigned long>(kc), m->map->key_sym_map[kc].group_info,
                                   m->server->c_explicit[kc]};
    for (int g = 0; g < XkbKeyNumGroups(m, kc); ++g) key.push_back(m->map->key_sym_map[kc].kt_index[g]);
    const KeySym* syms = XkbKeySymsPtr(m, kc);
    key.insert(key.end(), syms, syms + XkbKeyNumSyms(m, kc));
    out.push_back(std::move(key));
  }
  XkbFreeKeyboard(m, 0, True);
  return out;
}

TEST(XlibClientKeys, BorrowedKeysAreLeftBoundAtExitAndEmptiedAtTheNextStart) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  { platform::linux_backend::XTestKeys earlier; }  // empties what earlier tests left bound
  const auto before = key_descriptions(d);
  {
    platform::linux_backend::XTestKeys keys;
    ASSERT_GT(keys.slot_count(), 0u);
    ASSERT_TRUE(keys.unicode_key_down(U"жЖёЁ语"));
  }
  // Pressed only moments ago: a window may not have read those keys yet.
  EXPECT_NE(key_descriptions(d), before);
  { platform::linux_backend::XTestKeys next; }
  EXPECT_EQ(key_descriptions(d), before);
  XCloseDisplay(d);
}

TEST(LinuxKeySlots, ChunkPlans) {
  using platform::linux_backend::KeySlot;
  using platform::linux_backend::plan_slots;
  using Keys = std::vector<unsigned long>;
  using Slots = std::vector<std::size_t>;
  const int64_t now = 1000, quiet = 250;
  auto bound = [](unsigned long ks, uint64_t use, int64_t press) { return KeySlot{ks, use, press}; };
  struct Case {
    const char* what;
    std::vector<KeySlot> slots;
    Keys wanted;
    std::size_t covered;
    Slots slot_of, changed;
    int64_t wait_ms;
  };
  const Case cases[] = {
      {"free slots, a repeat binds once", {{}, {}, {}}, {'a', 'b', 'a'}, 3, {0, 1, 0}, {0, 1}, 0},
      {"a bound keysym is reused", {{}, bound('a', 3, 0), {}}, {'a', 'b'}, 2, {1, 0}, {0}, 0},
      {"least recently used is taken; its quiet time is owed",
       {bound('x', 5, 990), bound('y', 2, 900)}, {'z'}, 1, {1}, {1}, 150},
      {"a slot the chunk needs later is not taken",
       {bound('b', 1, 0), bound('c', 9, 0)}, {'a', 'b'}, 2, {1, 0}, {1}, 0},
      {"one wait for the chunk: the longest owed",
       {bound('x', 1, 900), bound('y', 2, 950), bound('q', 3, 0)}, {'a', 'b', 'q'}, 3, {0, 1, 2}, {0, 1}, 200},
      {"more distinct keysyms than slots: a prefix", {{}, {}}, {'a', 'b', 'a', 'c', 'a'}, 3, {0, 1, 0}, {0, 1}, 0},
      {"a free slot pressed moments ago owes its quiet time", {KeySlot{0, 4, 900}}, {'a'}, 1, {0}, {0}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = plan_slots(c.slots, c.wanted, now, quiet);
    EXPECT_EQ(plan.covered, c.covered);
    EXPECT_EQ(plan.slot_of, c.slot_of);
    EXPECT_EQ(plan.changed, c.changed);
    EXPECT_EQ(plan.wait_ms, c.wait_ms);
    for (std::size_t i = 0; i < plan.changed.size(); ++i)
      EXPECT_EQ(plan.keysym_of_changed[i], c.wanted[std::find(plan.slot_of.begin(), plan.slot_of.end(), plan.changed[i]) -
                                                    plan.slot_of.begin()]);
  }
}

TEST_F(DesktopGui, InsertAtCaretKeepsTheRest) {
  focus_entry("start end");
  method.method = InjectionMethod::Accessibility;
  ASSERT_TRUE(inj.inject_at_cursor(" 中间"));
  EXPECT_TRUE(fixture->wait_for_entry("start end 中间"));
}

TEST_F(DesktopGui, KeysTypeIntoTheMultiLineView) {
  ASSERT_TRUE(fixture->command("set view "));
  ASSERT_TRUE(fixture->command("focus view"));
  ASSERT_TRUE(eventually([&] { return focus.detect_text_input() == desktop::InputDetection::Detected; }));
  const std::string text = "first line\n第二行 😀\nthird";
  ASSERT_TRUE(inj.inject_text_keyboard(text));
  EXPECT_TRUE(fixture->wait_for_view(text)) << "view holds '" << fixture->view_text() << "'";
  EXPECT_TRUE(eventually([&] { return focus.snapshot_focused_text() == text; }));
}

TEST_F(DesktopGui, ClipboardTextComesBackAfterAPaste) {
  focus_entry();
  ASSERT_TRUE(paster.set_clipboard("the user's clipboard 剪贴板"));
  ASSERT_TRUE(paster.inject_text_clipboard("pasted 粘贴"));
  EXPECT_TRUE(fixture->wait_for_entry("pasted 粘贴"));
  EXPECT_TRUE(eventually([&] { return paster.get_clipboard() == "the user's clipboard 剪贴板"; },
                         std::chrono::seconds(4)));
}

TEST_F(DesktopGui, FocusAndCaretQueries) {
  focus_entry("hello 世界");
  EXPECT_EQ(focus.snapshot_focused_text(), std::optional<std::string>("hello 世界"));
  EXPECT_EQ(focus.get_caret_offset(), 8);
  EXPECT_EQ(focus.get_focused_input_context(), std::optional<std::string>("hello 世界"));
  EXPECT_EQ(focus.detect_text_input(), desktop::InputDetection::Detected);

  auto el = desk->accessibility.system_focused();
  ASSERT_TRUE(el && *el);
  auto pos = (*el)->position();
  auto size = (*el)->size();
  ASSERT_TRUE(pos && size);
  auto caret = focus.get_focused_element_position();
  ASSERT_TRUE(caret);
  // The caret sits inside the entry, right of its left edge (text before it).
  EXPECT_GT(caret->x, pos->x);
  EXPECT_LT(caret->x, pos->x + size->width);
  EXPECT_GE(caret->y, pos->y);
  EXPECT_LE(caret->y, pos->y + size->height);

  // The caret moves right as text is typed.
  ASSERT_TRUE(inj.inject_text_keyboard("abc"));
  ASSERT_TRUE(fixture->wait_for_entry("hello 世界abc"));
  ASSERT_TRUE(eventually([&] { return focus.get_caret_offset() == 11; }));
  auto later = focus.get_focused_element_position();
  ASSERT_TRUE(later);
  EXPECT_GT(later->x, caret->x);
}

// A hung application (stopped: it answers nothing) costs the first call its
// limit; every later query of it fails at once until it answers again.
TEST_F(DesktopGui, AnApplicationThatStopsAnsweringCostsOneCallLimit) {
  focus_entry("before the hang");
  const auto timeouts = desk->accessibility.timeouts();
  ASSERT_GT(fixture->pid(), 0);
  ASSERT_EQ(::kill(fixture->pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{fixture->pid()};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(focus.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(focus.detect_text_input(), desktop::InputDetection::Unknown);
  EXPECT_EQ(focus.get_focused_element_position(), std::nullopt);
  EXPECT_EQ(focus.get_caret_offset(), std::nullopt);
  EXPECT_EQ(focus.get_focused_input_context(), std::nullopt);
  std::cout << "five queries of a hung application took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";
  EXPECT_EQ(desk->accessibility.timeouts(), timeouts + 1) << "one call limit in all, not one per call";
  ::kill(fixture->pid(), SIGCONT);
  EXPECT_TRUE(eventually([&] { return focus.snapshot_focused_text() == "before the hang"; }, 10s))
      << "the application is heard again once it answers";
}

// Names are never read, so neither a name that is not UTF-8 nor one of
// megabytes disturbs the queries; a field of megabytes is read whole.
TEST_F(DesktopGui, BadAccessibleNamesAndAMegabyteFieldAreReadSafely) {
  ASSERT_TRUE(fixture->command("badname entry"));
  ASSERT_TRUE(fixture->command("bigname view 2000000"));
  focus_entry("named badly");
  EXPECT_EQ(focus.snapshot_focused_text(), std::optional<std::string>("named badly"));
  EXPECT_EQ(focus.detect_text_input(), desktop::InputDetection::Detected);

  ASSERT_TRUE(fixture->command("fill view 2000000"));
  ASSERT_TRUE(fixture->command("focus view"));
  ASSERT_TRUE(eventually([&] {
    auto text = focus.snapshot_focused_text();
    return text && text->size() == 2000000u;
  }, 20s)) << "the megabyte field was not read whole";
  auto context = focus.get_focused_input_context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->size(), 503u);
  EXPECT_TRUE(focus.get_focused_element_position());
  EXPECT_EQ(::kill(fixture->pid(), 0), 0) << "the fixture died";
  ASSERT_TRUE(fixture->command("set view "));
}

TEST_F(DesktopGui, PasswordFieldIsNeverRead) {
  ASSERT_TRUE(fixture->command("focus password"));
  ASSERT_TRUE(eventually([&] {
    auto el = desk->accessibility.system_focused();
    return el && *el && (*el)->is_secure();
  }));
  ASSERT_TRUE(inj.inject_text_keyboard("hunter2"));
  auto el = desk->accessibility.system_focused();
  ASSERT_TRUE(el && *el);
  EXPECT_FALSE((*el)->value());
  EXPECT_EQ(focus.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(focus.get_focused_input_context(), std::nullopt);
  EXPECT_EQ(inj.verify_injection_landed("hunter2", std::nullopt), LandingVerdict::Unverifiable);
}

// Real threads for the collector, as the application runs it.
struct ThreadHost final : correction::CorrectionHost {
  std::string base;
  bool collection_enabled() override { return true; }
  std::optional<std::string> access_token() override { return "gui-token"; }
  std::string api_base_url() override { return base; }
  bool spawn_thread(const char* name, std::function<void()> body) override {
    std::thread t([name = std::string(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    });
    t.detach();
    return true;
  }
  void run_async(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

TEST_F(DesktopGui, CorrectionAfterInjectionReachesTheService) {
  test::LogCapture logs;
  test::FakeRestPeer peer;
  ThreadHost host;
  host.base = peer.base_url();
  correction::CurlHttpPoster http;
  correction::JiebaSegmenter seg;
  correction::CorrectionCollector collector(desk->clock, focus, host, http, seg);

  focus_entry();
  const auto before = focus.snapshot_focused_text();
  ASSERT_EQ(before, std::optional<std::string>(""));
  const std::string text = "我们明天去北京开会";
  ASSERT_TRUE(inj.inject_at_cursor(text));
  collector.register_pending(std::nullopt, text, fixture->pid(), before);

  // The user fixes one character a little later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(fixture->command("set entry 我们明天去背京开会"));

  auto reqs = peer.wait_for(1, std::chrono::seconds(20));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/glossary/corrections");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer gui-token");
  auto body = nlohmann::json::parse(reqs[0].body);
  EXPECT_EQ(body["language"], "zh-CN");
  ASSERT_EQ(body["corrections"].size(), 1u);
  EXPECT_EQ(body["corrections"][0]["before"], "北京");
  EXPECT_EQ(body["corrections"][0]["after"], "背京");
  EXPECT_EQ(body["corrections"][0]["error_stage"], "unknown");
  // Let the collector's threads finish before it goes away.
  EXPECT_TRUE(eventually([&] { return !collector.observer_running(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(eventually([&] { return logs.contains("[correction] report POST -> HTTP 200"); }));
}

// The accessibility bus of the session goes away while the program runs:
// queries answer nothing, the accessibility route is refused, keys still type.
TEST(AccessibilityBusGui, ABusThatGoesAwayLeavesQueriesEmptyAndKeysTyping) {
  test::PrivateA11yBus bus;
  ASSERT_TRUE(bus.started()) << "no private accessibility bus";
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started());
  runtime::RealClock clock;
  platform::linux_backend::LinuxDesktop desk(clock);
  desktop::FocusQueries focus{desk.ports()};
  injector::ClipboardPaster paster{desk.ports()};
  injector::testing::FixedMethod method{InjectionMethod::Accessibility};
  injector::TextInjector inj{desk.ports(), focus, paster, method};
  ASSERT_TRUE(eventually([&] { return focus.get_frontmost_app_pid() == fixture.pid(); }));
  ASSERT_TRUE(fixture.command("set entry on the private bus"));
  ASSERT_TRUE(fixture.command("focus entry"));
  ASSERT_TRUE(eventually([&] { return focus.snapshot_focused_text() == "on the private bus"; }, 10s));

  bus.stop();
  EXPECT_TRUE(eventually([&] { return !desk.accessibility.is_trusted(); }, 5s));
  EXPECT_EQ(focus.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(focus.detect_text_input(), desktop::InputDetection::Unknown);
  auto refused = inj.inject_at_cursor("not through the bus");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Injection error: Accessibility permission not granted");

  method.method = InjectionMethod::KeyboardSimulation;
  ASSERT_TRUE(inj.inject_at_cursor(" and keys"));
  EXPECT_TRUE(fixture.wait_for_entry("on the private bus and keys")) << fixture.entry_text();
  EXPECT_EQ(::kill(fixture.pid(), 0), 0) << "the application lost its bus and died";
}

// A bus that takes connections but answers nothing (its daemon stopped):
// the connection attempt gives up within its limit instead of holding every
// query, and the bus is used once it answers again.
TEST(AccessibilityBusGui, ABusThatAnswersNothingCostsOneBoundedWait) {
  test::PrivateA11yBus bus;
  ASSERT_TRUE(bus.started()) << "no private accessibility bus";
  bus.pause();
  runtime::RealClock clock;
  platform::linux_backend::LinuxDesktop desk(clock);
  auto asked = std::async(std::launch::async, [&] { return desk.accessibility.is_trusted(); });
  const bool answered = asked.wait_for(20s) == std::future_status::ready;
  bus.resume();
  ASSERT_TRUE(answered) << "the connection attempt waits for a bus that never answers";
  EXPECT_FALSE(asked.get());
  EXPECT_TRUE(eventually([&] { return desk.accessibility.is_trusted(); }, 10s));
}

}  // namespace
}  // namespace qv
