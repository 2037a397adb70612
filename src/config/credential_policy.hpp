// Where a bearer token or API key may travel: over https (wss), or in plain
// http (ws) to this machine only. Every client that sends one (text
// processing, correction reports, the streaming connection's AUTH) asks here,
// so that they all draw the line in the same place.
// Pure; safe from any thread.
#pragma once

#include <string_view>

namespace qv::config {

// What the user is told when a request is not sent because of this rule.
inline constexpr std::string_view kCredentialWithheld = "plain http to a remote address: sign-in token withheld";

// True for "localhost" and every loopback address (127.0.0.0/8, ::1), with or
// without IPv6 brackets; letter case is ignored.
bool is_loopback_host(std::string_view host);

// True when `url` is https or wss, or http or ws to a loopback host. False for any other
// scheme and for text that is not an absolute URL. User info in the URL is not
// the host ("http://127.0.0.1@example.com" is remote).
bool may_carry_credentials(std::string_view url);

}  // namespace qv::config
