#include "app/overlay_page_window.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>

#include "app/window_labels.hpp"

namespace qv::app {
namespace {

using platform::Json;

// Two numbers of the request's arguments, or the error the page sees.
std::expected<std::pair<double, double>, std::string> two_numbers(const platform::PageRequest& req, const char* a,
                                                                 const char* b) {
  for (const char* key : {a, b})
    if (!req.args.is_object() || !req.args.contains(key) || !req.args[key].is_number())
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected a number", key,
                                         std::string_view(req.command).substr(6)));
  return std::pair{req.args[a].get<double>(), req.args[b].get<double>()};
}

std::expected<overlay::PageWindowRequest, std::string> parse(const platform::PageRequest& req) {
  overlay::PageWindowRequest out;
  if (req.command == "shell:window_set_size") {
    auto n = two_numbers(req, "width", "height");
    if (!n) return std::unexpected(n.error());
    out.size = platform::Size{n->first, n->second};
    return out;
  }
  if (req.command == "shell:window_set_position") {
    auto n = two_numbers(req, "x", "y");
    if (!n) return std::unexpected(n.error());
    out.position = platform::Point{n->first, n->second};
    return out;
  }
  return std::unexpected("shell operation not allowed: " + req.command.substr(6));
}

}  // namespace

void serve_overlay_page_window(platform::Shell& shell, ShellOverlay& overlay, boost::asio::any_io_executor executor,
                               platform::PageRequest req, platform::PageReply reply) {
  if (req.window != kOverlayWindow) {
    reply(std::unexpected("shell operation not allowed: " + req.command.substr(6)));
    return;
  }
  if (req.command == "shell:window_hide") {
    overlay.hide_overlay();
    reply(Json(nullptr));
    return;
  }
  auto request = parse(req);
  if (!request) {
    reply(std::unexpected(request.error()));
    return;
  }
  boost::asio::co_spawn(executor, overlay.place_for_page(*request),
                        [&shell, reply = std::move(reply)](std::exception_ptr e, ShellOverlay::Answer r) {
                          std::expected<platform::PageAnswer, std::string> answer =
                              e ? std::unexpected(std::string("window operation failed"))
                                : r ? std::expected<platform::PageAnswer, std::string>(nullptr)
                                    : std::unexpected(r.error());
                          shell.post([reply, answer = std::move(answer)] { reply(answer); });
                        });
}

}  // namespace qv::app
