#include "app/page_requests.hpp"

#include <algorithm>

#include "app/url_scope.hpp"
#include "config/build_target.hpp"
#include "core/log/log.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";
using platform::Json;

std::expected<Json, std::string> error(std::string text) { return std::unexpected(std::move(text)); }

std::string arg_string(const Json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::expected<Json, std::string> store_op(platform::KvStore* store, std::string_view op, const Json& args) {
  if (!store) return error("store unavailable");
  // The store serves exactly one file; any other name is refused.
  if (arg_string(args, "path") != platform::KvStore::kFileName)
    return error("store path not allowed: only auth.json");
  if (op == "load" || op == "reload") {
    if (op == "reload")
      if (auto r = store->reload(); !r) return error(r.error());
    return Json(nullptr);
  }
  if (op == "get") {
    auto v = store->get(arg_string(args, "key"));
    return v ? *v : Json(nullptr);
  }
  if (op == "has") return Json(store->get(arg_string(args, "key")).has_value());
  if (op == "set") {
    if (!args.contains("value")) return error("invalid args `value` for command `store_set`: missing");
    store->set(arg_string(args, "key"), args["value"]);
    return Json(nullptr);
  }
  if (op == "delete") return Json(store->erase(arg_string(args, "key")));
  if (op == "clear") {
    store->clear();
    return Json(nullptr);
  }
  if (op == "keys") return Json(store->keys());
  if (op == "save") {
    if (auto r = store->save(); !r) return error(r.error());
    return Json(nullptr);
  }
  return error("store operation not allowed: " + std::string(op));
}

std::expected<Json, std::string> shell_op(platform::Shell& shell, const PageServices& sv,
                                          const platform::PageRequest& req) {
  std::string_view op = std::string_view(req.command).substr(6);
  auto listed = [](const std::vector<std::string>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  if (!listed(sv.granted_windows, req.window) || !listed(sv.granted_operations, op))
    return error("shell operation not allowed: " + std::string(op));
  if (op.starts_with("store_")) return store_op(sv.store, op.substr(6), req.args);
  if (op == "app_version") return Json(sv.version);
  // What the REST client reports as X-QV-Platform and X-QV-Arch: the build's
  // own target, which a web view's user agent does not reliably tell.
  if (op == "platform_info") return Json{{"os", config::kBuildPlatform}, {"arch", config::kBuildArch}};
  if (op == "csp_violation") {
    QV_WARN(kTarget, "Content-Security-Policy violation in window {}: {} blocked {} ({}:{})", req.window,
            arg_string(req.args, "directive"), arg_string(req.args, "blocked"), arg_string(req.args, "source"),
            req.args.is_object() && req.args.contains("line") ? req.args["line"].dump() : "?");
    return Json(nullptr);
  }
  if (op == "emit") {
    auto event = arg_string(req.args, "event");
    if (event.empty()) return error("invalid args `event` for command `emit`");
    // Pages may not forge the shell's own events.
    if (event.find("://") != std::string::npos) return error("event name not allowed: " + event);
    shell.emit_all(event, req.args.is_object() && req.args.contains("payload") ? req.args["payload"] : Json(nullptr));
    return Json(nullptr);
  }
  if (op == "open_url") {
    auto url = arg_string(req.args, "url");
    if (!url_in_scope(url, sv.open_scope_hosts, sv.open_scope_mail)) return error("url not allowed by the scope");
    if (auto r = shell.open_url(url); !r) return error(r.error());
    return Json(nullptr);
  }
  auto* w = shell.window(req.window);
  if (op == "window_is_visible") return w ? Json(w->is_visible()) : error("window not found");
  if (op == "current_monitor") {
    if (!w) return error("window not found");
    auto m = w->current_monitor();
    if (!m) return Json(nullptr);
    return Json{{"position", {{"x", m->x}, {"y", m->y}}},
                {"size", {{"width", m->width}, {"height", m->height}}},
                {"scaleFactor", m->scale}};
  }
  // Showing, hiding, moving, resizing and focusing windows go through the
  // program's own commands, except what a page may do to its own window.
  return error("shell operation not allowed: " + std::string(op));
}

// A page may invoke only the commands listed for its window, so a script
// injected into the overlay cannot type text or restart the program.
bool command_allowed(const PageServices& sv, std::string_view window, std::string_view command) {
  if (sv.window_commands.empty()) return true;
  auto it = sv.window_commands.find(window);
  if (it == sv.window_commands.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const std::string& n) { return n == "*" || n == command; });
}

bool own_window_operation(const PageServices& sv, std::string_view window, std::string_view op) {
  auto it = sv.own_window_operations.find(window);
  return sv.own_window && it != sv.own_window_operations.end() &&
         std::find(it->second.begin(), it->second.end(), op) != it->second.end();
}

}  // namespace

void on_page_request(platform::Shell& shell, const PageServices& sv, platform::PageRequest req,
                     platform::PageReply reply) {
  if (req.command.starts_with("shell:") && own_window_operation(sv, req.window, req.command.substr(6))) {
    sv.own_window(shell, std::move(req), std::move(reply));
    return;
  }
  if (req.command.starts_with("shell:")) {
    reply(shell_op(shell, sv, req));
    return;
  }
  if (!command_allowed(sv, req.window, req.command)) {
    QV_WARN(kTarget, "Command {} refused for window {}", req.command, req.window);
    reply(error("command " + req.command + " not allowed in window " + req.window));
    return;
  }
  if (sv.commands) {
    sv.commands(shell, std::move(req), std::move(reply));
    return;
  }
  QV_DEBUG(kTarget, "command {} has no handler yet", req.command);
  reply(error("Command " + req.command + " not found"));
}

}  // namespace qv::app
