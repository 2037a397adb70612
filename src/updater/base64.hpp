// Strict standard base64 (RFC 4648 alphabet, '=' padding required). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updater {

// None for any character outside the alphabet, bad padding, padding bits that
// are not zero or a length that is not a multiple of four. Surrounding white
// space is not accepted.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(const std::uint8_t* data, std::size_t size);

}  // namespace qv::updater
