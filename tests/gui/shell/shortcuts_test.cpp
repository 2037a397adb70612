// X11 global shortcuts in this process: grabs, refusals, and one press per hold.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/x11_shortcuts.hpp"
#include "x11_client.hpp"

namespace qv::platform::gtk {
namespace {

using namespace std::chrono_literals;

void pump(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Pumps until `done` holds or `limit` passes; whether it held.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pump(10ms);
  }
  return true;
}

struct ShortcutsFixture : ::testing::Test {
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
  }
};

TEST_F(ShortcutsFixture, HeldKeyIsOnePressAndOneRelease) {
  X11Shortcuts shortcuts;
  std::vector<std::pair<std::string, ShortcutState>> seen;
  shortcuts.start([&](const Shortcut& s, ShortcutState st) { seen.emplace_back(s.code, st); });
  Shortcut ctrl_alt_k{kControl | kAlt, "KeyK"};
  ASSERT_TRUE(shortcuts.register_shortcut(ctrl_alt_k));
  // Held with auto-repeat: several presses, one release.
  ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"Alt_L", true}, {"k", true}, {"k", true}, {"k", true},
                              {"k", false}, {"Alt_L", false}, {"Control_L", false}}));
  pump(300ms);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, ShortcutState>{"KeyK", ShortcutState::Pressed}));
  EXPECT_EQ(seen[1], (std::pair<std::string, ShortcutState>{"KeyK", ShortcutState::Released}));

  // With NumLock on, the same combination still fires.
  seen.clear();
  ASSERT_TRUE(gui::fake_keys({{"Num_Lock", true}, {"Num_Lock", false}, {"Control_L", true}, {"Alt_L", true},
                              {"k", true}, {"k", false}, {"Alt_L", false}, {"Control_L", false}, {"Num_Lock", true},
                              {"Num_Lock", false}}));
  pump(300ms);
  EXPECT_EQ(seen.size(), 2u);

  // Other modifiers: not ours.
  seen.clear();
  ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"k", true}, {"k", false}, {"Control_L", false}}));
  pump(200ms);
  EXPECT_TRUE(seen.empty());

  auto again = shortcuts.register_shortcut(ctrl_alt_k);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "shortcut already registered: " + ctrl_alt_k.describe());
  ASSERT_TRUE(shortcuts.unregister_all());
  EXPECT_FALSE(shortcuts.is_registered(ctrl_alt_k));
}

using Seen = std::vector<std::pair<std::string, ShortcutState>>;

TEST_F(ShortcutsFixture, TwoShortcutsOnOneKeyEachPressAndReleaseTheirOwn) {
  X11Shortcuts shortcuts;
  Seen seen;
  shortcuts.start([&](const Shortcut& s, ShortcutState st) { seen.emplace_back(s.describe(), st); });
  const Shortcut with_shift{kControl | kShift, "KeyL"};
  const Shortcut plain{kControl, "KeyL"};
  ASSERT_TRUE(shortcuts.register_shortcut(with_shift));
  ASSERT_TRUE(shortcuts.register_shortcut(plain));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"l", true}, {"l", false}, {"Control_L", false}}));
  }
  ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"Shift_L", true}, {"l", true}, {"l", false}, {"Shift_L", false},
                              {"Control_L", false}}));
  pump_until([&] { return seen.size() >= 6; });
  pump(100ms);  // nothing further may come
  const Seen expected{{plain.describe(), ShortcutState::Pressed},      {plain.describe(), ShortcutState::Released},
                      {plain.describe(), ShortcutState::Pressed},      {plain.describe(), ShortcutState::Released},
                      {with_shift.describe(), ShortcutState::Pressed}, {with_shift.describe(), ShortcutState::Released}};
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(shortcuts.unregister_all());
}

TEST_F(ShortcutsFixture, AGrabEndedWithoutTheKeysReleaseLetsGoOfTheShortcut) {
  X11Shortcuts shortcuts;
  Seen seen;
  shortcuts.start([&](const Shortcut& s, ShortcutState st) { seen.emplace_back(s.describe(), st); });
  const Shortcut ctrl_alt_m{kControl | kAlt, "KeyM"};
  ASSERT_TRUE(shortcuts.register_shortcut(ctrl_alt_m));
  ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"Alt_L", true}, {"m", true}}));
  ASSERT_TRUE(pump_until([&] { return seen.size() >= 1; })) << "the press never arrived";
  ASSERT_TRUE(gui::end_own_keyboard_grab());
  pump_until([&] { return seen.size() >= 2; });
  // The release goes to the focused window now, not to us.
  ASSERT_TRUE(gui::fake_keys({{"m", false}, {"Alt_L", false}, {"Control_L", false}}));
  pump(200ms);
  // The next hold is a press again, not taken for auto-repeat.
  ASSERT_TRUE(gui::fake_keys({{"Control_L", true}, {"Alt_L", true}, {"m", true}, {"m", false}, {"Alt_L", false},
                              {"Control_L", false}}));
  pump_until([&] { return seen.size() >= 4; });
  pump(100ms);  // nothing further may come
  const Seen expected{{ctrl_alt_m.describe(), ShortcutState::Pressed}, {ctrl_alt_m.describe(), ShortcutState::Released},
                      {ctrl_alt_m.describe(), ShortcutState::Pressed}, {ctrl_alt_m.describe(), ShortcutState::Released}};
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(shortcuts.unregister_all());
}

TEST_F(ShortcutsFixture, CombinationHeldByAnotherClientIsARegistrationError) {
  ASSERT_TRUE(gui::grab_as_other_client("j", gui::kControlMask | gui::kMod1Mask));
  X11Shortcuts shortcuts;
  shortcuts.start({});
  Shortcut ctrl_alt_j{kControl | kAlt, "KeyJ"};
  auto r = shortcuts.register_shortcut(ctrl_alt_j);
  gui::release_foreign_grab();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "combination grabbed by another client: " + ctrl_alt_j.describe());
  EXPECT_FALSE(shortcuts.is_registered(ctrl_alt_j));
  // Once the other client lets go, it can be registered.
  EXPECT_TRUE(shortcuts.register_shortcut(ctrl_alt_j));
  ASSERT_TRUE(shortcuts.unregister_all());
}

}  // namespace
}  // namespace qv::platform::gtk
