// Requests from the pages: the shell operations they may use ("shell:" names)
// and, for everything else, the command dispatcher. Only the operations the
// pages need are served; the rest are refused with a text the page can show.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/kv_store.hpp"
#include "platform/shell.hpp"

namespace qv::app {

struct PageServices {
  std::string version;
  std::vector<std::string> open_scope_hosts;
  std::vector<std::string> open_scope_mail;  // addresses a page may start a mail to
  // Shell operations ("store_get", ...) granted to the pages of these windows;
  // anything else is refused.
  std::vector<std::string> granted_windows;
  std::vector<std::string> granted_operations;
  // Operations a window's page may apply to its own window only
  // ("window_set_size", ...), served by `own_window`; never another window.
  std::map<std::string, std::vector<std::string>, std::less<>> own_window_operations;
  std::function<void(platform::Shell&, platform::PageRequest, platform::PageReply)> own_window;
  platform::KvStore* store = nullptr;  // auth.json
  // The commands each window's page may invoke ("*": all); a window not
  // listed may invoke none. Empty: no per-window limit.
  std::map<std::string, std::vector<std::string>, std::less<>> window_commands;
  // The command dispatcher; empty until it exists.
  std::function<void(platform::Shell&, platform::PageRequest, platform::PageReply)> commands;
};

// Main thread. `reply` is called exactly once (maybe later, for commands).
void on_page_request(platform::Shell& shell, const PageServices& services, platform::PageRequest request,
                     platform::PageReply reply);

}  // namespace qv::app
