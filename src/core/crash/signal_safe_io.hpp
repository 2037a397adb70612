// Output helpers usable inside a signal handler: only write(2), no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::crash::sigsafe {

void write_str(int fd, const char* text) noexcept;
void write_bytes(int fd, const char* data, std::size_t size) noexcept;
void write_dec(int fd, std::int64_t value) noexcept;
void write_hex(int fd, std::uint64_t value) noexcept;  // "0x..." form

}  // namespace qv::crash::sigsafe
