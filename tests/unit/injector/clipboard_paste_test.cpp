#include "injector/clipboard_paste.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "support/log_capture.hpp"

namespace qv::injector {
namespace {

using platform::sim::SimDesktop;
using platform::sim::SimKeyEvent;

class ClipboardPasteTest : public ::testing::Test {
 protected:
  SimDesktop sim;
  ClipboardPaster paster{sim.ports()};
  platform::sim::SimElementPtr field = sim.add_app(1, "Editor", "");
};

TEST_F(ClipboardPasteTest, PastesThenRestoresTheUsersTextAfterOneSecond) {
  sim.clipboard_text = "user text";
  ASSERT_TRUE(paster.inject_text_clipboard("语音 text 😀"));
  EXPECT_EQ(field->text, "语音 text 😀");

  // Paste 50 ms after the write, key-up 10 ms after key-down.
  ASSERT_EQ(sim.keys_log.size(), 2u);
  EXPECT_EQ(sim.keys_log[0].kind, SimKeyEvent::Kind::PasteDown);
  EXPECT_EQ(sim.keys_log[0].at_ms, 50);
  EXPECT_EQ(sim.keys_log[1].kind, SimKeyEvent::Kind::PasteUp);
  EXPECT_EQ(sim.keys_log[1].at_ms, 60);

  sim.clock.advance(999);
  EXPECT_EQ(sim.clipboard_text, "语音 text 😀");
  sim.clock.advance(1);
  EXPECT_EQ(sim.clipboard_text, "user text");
}

TEST(ClipboardPasteAtQuit, PendingRestoreIsDoneWhenThePasterGoes) {
  SimDesktop sim;
  sim.add_app(1, "Editor", "");
  sim.clipboard_text = "user text";
  {
    ClipboardPaster paster{sim.ports()};
    ASSERT_TRUE(paster.inject_text_clipboard("dictated"));
    sim.clock.advance(500);
    EXPECT_EQ(sim.clipboard_text, "dictated");
  }  // the program quits within the second
  EXPECT_EQ(sim.clipboard_text, "user text");
  sim.clipboard_text = "copied later";
  sim.clock.advance(1000);  // the delayed job finds nothing left to do
  EXPECT_EQ(sim.clipboard_text, "copied later");
}

TEST(ClipboardPasteAtQuit, TextCopiedSinceThePasteIsKept) {
  SimDesktop sim;
  sim.add_app(1, "Editor", "");
  sim.clipboard_text = "user text";
  {
    ClipboardPaster paster{sim.ports()};
    ASSERT_TRUE(paster.inject_text_clipboard("dictated"));
    sim.clipboard_text = "newer copy";
  }
  EXPECT_EQ(sim.clipboard_text, "newer copy");
}

TEST_F(ClipboardPasteTest, EmptyOrNonTextClipboardIsNotRestored) {
  ASSERT_TRUE(paster.inject_text_clipboard("one"));
  EXPECT_EQ(sim.clock.pending_jobs(), 0u);
  sim.clipboard_text = std::string("\xff\xfe", 2);  // not UTF-8: counts as no text
  ASSERT_TRUE(paster.inject_text_clipboard("two"));
  sim.clock.advance(2000);
  EXPECT_EQ(sim.clipboard_text, "two");
}

TEST_F(ClipboardPasteTest, WriteFailureIsReportedAndNothingIsPasted) {
  sim.clipboard_text = "user";
  sim.clipboard_write_error = "set_clipboard(xclip) timeout after 2000ms";
  auto r = paster.inject_text_clipboard("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(app_error_to_string(r.error()),
            "Injection error: Clipboard operation failed: set_clipboard(xclip) timeout after 2000ms");
  EXPECT_TRUE(sim.keys_log.empty());
  EXPECT_EQ(sim.clock.pending_jobs(), 0u);
  EXPECT_EQ(sim.clipboard_text, "user");
}

TEST_F(ClipboardPasteTest, ANewerCopyIsNotOverwritten) {
  sim.clipboard_text = "user";
  ASSERT_TRUE(paster.inject_text_clipboard("dictated"));
  sim.clock.advance(500);
  sim.clipboard_text = "copied meanwhile";
  sim.clock.advance(1000);
  EXPECT_EQ(sim.clipboard_text, "copied meanwhile");
}

TEST_F(ClipboardPasteTest, OverlappingPastesKeepTheOriginal) {
  sim.clipboard_text = "original";
  ASSERT_TRUE(paster.inject_text_clipboard("first"));
  sim.clock.advance(300);
  ASSERT_TRUE(paster.inject_text_clipboard("second"));
  EXPECT_EQ(field->text, "firstsecond");
  sim.clock.advance(800);  // the first restore is due: it must not put "first" or "original" back early
  EXPECT_EQ(sim.clipboard_text, "second");
  sim.clock.advance(500);
  EXPECT_EQ(sim.clipboard_text, "original");
  EXPECT_EQ(sim.clipboard_writes.back(), "original");
  EXPECT_EQ(std::count(sim.clipboard_writes.begin(), sim.clipboard_writes.end(), "original"), 1);
}

TEST_F(ClipboardPasteTest, PasteKeystrokeAlone) {
  ASSERT_TRUE(paster.send_paste_keystroke());
  ASSERT_EQ(sim.keys_log.size(), 2u);
  EXPECT_EQ(sim.keys_log[1].at_ms - sim.keys_log[0].at_ms, 10);
  EXPECT_EQ(paster.get_clipboard(), std::nullopt);
}

}  // namespace
}  // namespace qv::injector
