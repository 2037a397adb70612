#include "platform/shell_text.hpp"

#include "core/text/utf8.hpp"

namespace qv::platform {

Json deep_link_arguments(const std::vector<std::string>& args, std::size_t from, std::string_view scheme) {
  Json urls = Json::array();
  if (scheme.empty()) return urls;
  const std::string prefix = std::string(scheme) + ":";
  for (std::size_t i = from; i < args.size(); ++i)
    if (args[i].starts_with(prefix)) urls.push_back(text::valid_utf8(args[i]));
  return urls;
}

std::string page_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string page_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qv::platform
