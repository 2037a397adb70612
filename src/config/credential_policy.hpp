// Where a bearer token or API key may travel: over https (wss), or in plain
// http (ws) to this machine only. Every client that sends one (text
// processing, correction reports, the streaming connection's AUTH) asks here,
// so that they all draw the line in the same place.
// Pure; safe from any thread.
#pragma once

#include <string_view>

namespace qv::config {

struct Url;

// What the user is told when a request is not sent because of this rule.
inline constexpr std::string_view kCredentialWithheld = "plain http to a remote address: sign-in token withheld";

// True for "localhost" and every loopback address (127.0.0.0/8, ::1), with or
// without IPv6 brackets; letter case is ignored.
bool is_loopback_host(std::string_view host);

// True when `url` is https or wss, or http or ws to a loopback host. False for any other
// scheme and for text that `read_clean_url` refuses (url.hpp). User info in the URL is not
// the host ("http://127.0.0.1@example.com" is remote). A client that sends a
// credential reads its address once with `read_clean_url`, asks the `Url`
// overload, and connects to that `Url`'s normal form.
bool may_carry_credentials(std::string_view url);
bool may_carry_credentials(const Url& url);

// What the user is told when a credential would not survive as a header value.
inline constexpr std::string_view kCredentialMalformed =
    "the sign-in token or API key holds characters a request cannot carry; not sent";

// Base64url characters and "." only, at least one: the alphabet of an access
// token (the callback and the deep link also check its three parts).
bool is_token_text(std::string_view token);

// Printable ASCII without blanks (0x21..0x7e), at least one byte: what any
// credential (refresh token, API key) may hold, so that it stays one header value.
bool is_clean_credential(std::string_view credential);

}  // namespace qv::config
