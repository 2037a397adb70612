// What of a protocol frame may reach the log. Credentials never do, whatever
// the preview length; dictated and pushed text appears only as its length.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::protocol {

inline constexpr std::size_t kServerPreviewBytes = 500;

// The DEBUG preview of a received text frame: "[REDACTED, len=N]" when the
// frame mentions "token", "AUTH" or "Bearer" anywhere, is not JSON or nests
// deeper than kMaxFrameNesting; otherwise the frame with every text value of a
// credential or transcript key replaced by "[len=N]", cut at 500 bytes.
std::string server_frame_preview(std::string_view frame);

// The DEBUG preview of an outgoing text frame: a frame that mentions "token",
// "AUTH" or "Bearer" as "[AUTH payload redacted, len=N]"; otherwise masked
// like a received frame and cut at 200 bytes.
std::string client_frame_preview(std::string_view frame);

// A JSON text with the credential and transcript values replaced by
// "[len=N]" (whole, no cut); "[REDACTED, len=N]" when it is not JSON or nests
// too deep.
std::string mask_text_values(std::string_view json_text);

// Peer text escaped as every log line is escaped anyway (core/log/line_escape.hpp);
// log calls need not use it.
std::string escape_for_log(std::string_view text);

}  // namespace qv::protocol
