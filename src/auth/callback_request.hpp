// Pure decisions of the loopback sign-in callback: which peers are local,
// what a request line asks for, whether a token has the shape of a signed
// token, and the fixed bytes answered to the browser. No sockets, no clock:
// the server (callback_server.hpp) calls these, tests drive them by tables.
//
// Threading: every function is pure and may be called from any thread.
// Failure: none; malformed input yields "no token" or a refusal, never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace qv::auth {

// The whole 127.0.0.0/8 block counts; of IPv6 only ::1 itself (a mapped
// ::ffff:127.0.0.1 is refused).
bool is_loopback_peer(const boost::asio::ip::address& peer);

// The request's first line: up to the first LF, a trailing CR removed, with
// invalid UTF-8 replaced by U+FFFD. Empty when nothing was received.
std::string first_request_line(std::string_view received);

// The browser's callback is any line starting "GET /callback" (a plain prefix
// test, so "/callbackfoo" passes as the website's contract allows).
bool is_callback_request(std::string_view line);

struct CallbackTokens {
  std::optional<std::string> token;
  std::optional<std::string> refresh_token;
};

// Reads `token` and `refresh_token` from the request target's query (the part
// between the first "?" and the next "?"). Keys are exact and case-sensitive,
// the last occurrence wins, a piece without "=" is skipped. Values lose their
// %XX escapes ("+" and a broken "%" stay); a value whose decoded bytes are not
// UTF-8 is kept as written.
CallbackTokens parse_callback_query(std::string_view line);

// An access token: base64url characters and "." only, exactly two dots and
// 20..4096 bytes. Anything else could leave as more than a header value.
inline constexpr std::size_t kMinTokenBytes = 20;
inline constexpr std::size_t kMaxTokenBytes = 4096;
std::size_t count_dots(std::string_view token);
bool is_well_formed_token(std::string_view token);

// A refresh token: no blank, control or non-ASCII byte (config::is_clean_credential).
bool is_well_formed_refresh_token(std::string_view token);

// {"token":...,"refreshToken":...|null}, compact, the event's payload text.
std::string callback_payload(const std::string& token, const std::optional<std::string>& refresh_token);

// Fixed answers; every one closes the connection.
std::string_view forbidden_response();    // 403, 64 bytes
std::string_view not_found_response();    // 404, 64 bytes
std::string_view bad_request_response();  // 400, 66 bytes
std::string_view success_page();          // the HTML shown in the browser tab
std::string success_response();           // 200 with the page and its length

}  // namespace qv::auth
