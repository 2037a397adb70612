// Normal forms of service-address overrides. Pure and thread-safe.
//
// Both normalisers drop any user:password@ part: the service never takes
// credentials in its address, and the results are shown and logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::config {

// An http(s) address reduced to scheme, host and port, without a trailing "/"
// ("HTTPS://API.X.COM:443/v1?q" gives "https://api.x.com"); none for anything else.
std::optional<std::string> normalize_http_url(std::string_view text);

// A ws(s) address without its fragment; an empty or "/" path becomes "/ws/audio",
// any other path and the query are kept; none for anything else.
std::optional<std::string> normalize_ws_url(std::string_view text);

// A normalised ws(s) address turned into the REST origin (ws→http, wss→https).
std::string rest_base_from_ws(std::string_view ws_url);
// A normalised http(s) origin turned into the streaming address (…/ws/audio).
std::string ws_url_from_rest_base(std::string_view http_url);

// The web view's URL patterns ("https://api.x.com/*") under which the pages'
// requests to these REST origins skip the CORS checks, once each; what is not
// an http(s) address gives none. The engine matches a pattern's host without
// its port, so a pattern holds for every port of its host.
std::vector<std::string> cors_exempt_patterns(const std::vector<std::string>& origins);

}  // namespace qv::config
