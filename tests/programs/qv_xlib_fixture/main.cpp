// A bare Xlib window for the desktop tests that reads its keys as xterm does:
// no toolkit, each key press looked up through Xlib's input method
// (Xutf8LookupString), so the server's keyboard map is read the way Xlib
// reads it. Usage: qv_xlib_fixture <state dir>.
// Like qv_text_fixture's entry: it writes <dir>/ready once it has the
// focus, the text typed so far to <dir>/entry.txt once the keys queued have
// been taken, and takes commands on standard input, one per line:
//   focus entry     set entry <text>     quit
// After each command it writes the command's number to <dir>/ack.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "support/state_file.hpp"

namespace {

std::string g_dir;

void write_file(const std::string& name, const std::string& text) { qv::test::write_state_file(g_dir, name, text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_xlib_fixture <state dir>\n");
    return 2;
  }
  g_dir = argv[1];
  // Xlib's own input method, in a UTF-8 locale (as xterm without one).
  if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "")) return 1;
  XSetLocaleModifiers("@im=none");
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XIM im = XOpenIM(d, nullptr, nullptr, nullptr);
  if (!im) return 1;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 100, 0, 0, 0xffffff);
  XStoreName(d, w, "qv-xlib-fixture");
  XSelectInput(d, w, KeyPressMask | FocusChangeMask | StructureNotifyMask);
  XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                     nullptr);
  if (!ic) return 1;
  XMapRaised(d, w);
  XFlush(d);

  std::string text, line;
  bool dirty = false, ready = false;
  int commands = 0;
  auto take_focus = [&] {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
  };
  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (XFilterEvent(&ev, None)) continue;
      // As every Xlib client that reads keys must (xterm does): take in a
      // keyboard map change before the keys that follow it.
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        continue;
      }
      if (ev.type == MapNotify) take_focus();
      if (ev.type == FocusIn && !ready) {
        ready = true;
        write_file("ready", std::to_string(getpid()));
      }
      if (ev.type != KeyPress) continue;
      char buf[64];
      KeySym ks = NoSymbol;
      Status status = 0;
      const int n = Xutf8LookupString(ic, &ev.xkey, buf, sizeof buf, &ks, &status);
      if (status != XLookupChars && status != XLookupBoth) continue;
      for (int i = 0; i < n; ++i) text.push_back(buf[i] == '\r' ? '\n' : buf[i]);
      dirty = true;
    }
    if (dirty) write_file("entry.txt", text);
    dirty = false;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;
    char c = 0;
    const ssize_t got = ::read(0, &c, 1);
    if (got <= 0) break;  // end of input: quit
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line == "quit") break;
    if (line == "focus entry") take_focus();
    if (line.rfind("set entry", 0) == 0) text = line.size() > 10 ? line.substr(10) : "";
    line.clear();
    write_file("entry.txt", text);
    write_file("ack", std::to_string(++commands));
  }
  XDestroyIC(ic);
  XCloseIM(im);
  XCloseDisplay(d);
  return 0;
}
