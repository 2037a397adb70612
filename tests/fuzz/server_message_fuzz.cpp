// Frames and pushes from the recognition service. Properties: parsing never
// fails other than with an error; what the DEBUG preview shows is bounded and
// never holds a credential or dictated text; the log line any field of a
// message makes stays one line.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log/format.hpp"
#include "fuzz_property.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/messages.hpp"

namespace {

// One written line: no byte that ends or rewrites a line, C1 and U+2028/2029 included.
void check_one_line(std::string_view field) {
  std::string line;
  qv::log::format_log_line(line, {}, qv::log::Record{qv::log::Level::Info, "fuzz", field, {}});
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    if (c == 0xC2 && i + 1 < line.size()) FUZZ_CHECK(static_cast<unsigned char>(line[i + 1]) > 0x9F);
    if (c == 0xE2 && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x80)
      FUZZ_CHECK((static_cast<unsigned char>(line[i + 2]) & 0xFE) != 0xA8);
  }
  // Escaping what is escaped changes nothing.
  std::string again;
  qv::log::format_log_line(again, {}, qv::log::Record{qv::log::Level::Info, "fuzz", line, {}});
  FUZZ_CHECK(again.ends_with(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  check_one_line(frame);
  const std::string preview = qv::protocol::server_frame_preview(frame);
  FUZZ_CHECK(preview.size() <= qv::protocol::kServerPreviewBytes + 64);
  for (const char* word : {"Bearer", "token", "AUTH"}) FUZZ_CHECK(preview.find(word) == std::string::npos);
  const auto message = qv::protocol::parse_server_message(frame);
  if (!message) {
    check_one_line(message.error());
    return 0;
  }
  if (auto result = qv::protocol::transcription_result_from_message(*message)) {
    check_one_line(result->text);
    if (result->round_id) check_one_line(*result->round_id);
  }
  if (message->session_id) check_one_line(*message->session_id);
  (void)qv::protocol::server_message_to_json(*message).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
