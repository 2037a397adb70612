// The clipboard through xclip against a real X server. `xclip -i` hands the
// selection to a background copy of itself, which may talk to the server only
// after the foreground one has exited (late under load); a write must not
// count as done before the server has the new owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/linux/xclip_clipboard.hpp"
#include "runtime/real_clock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qv::platform::linux_backend {
namespace {

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// An xclip on PATH whose writes take the selection half a second after the
// foreground process has exited, as the real one's background copy does when
// it is scheduled late; reads go straight to the real tool.
struct LateOwnerXclip {
  LateOwnerXclip() {
    std::string real = command_output("command -v xclip");
    real = real.substr(0, real.find('\n'));
    script = dir / "xclip";
    test::write_file(script, "#!/bin/sh\n"
                             "case \" $* \" in *\" -i \"*) ;; *) exec " + real + " \"$@\" ;; esac\n"
                             "text=$(cat; echo .)\n"
                             "( sleep 0.5; printf '%s' \"${text%.}\" | exec " + real + " \"$@\" -quiet ) >/dev/null 2>&1 &\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    path.emplace("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  }
  test::TempDir dir;
  std::filesystem::path script;
  std::optional<test::ScopedEnv> path;
};

TEST(XclipClipboard, AWriteEndsOnlyOnceTheServerHasTheNewTextsOwner) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  runtime::RealClock clock;
  XclipClipboard clipboard(clock);
  LateOwnerXclip late;
  for (const char* text : {"first text", "second text"}) {
    ASSERT_TRUE(clipboard.write_text(text)) << text;
    EXPECT_EQ(command_output("xclip -selection clipboard -o 2>/dev/null"), text);
  }
}

}  // namespace
}  // namespace qv::platform::linux_backend
