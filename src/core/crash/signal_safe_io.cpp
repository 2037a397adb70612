#include "core/crash/signal_safe_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv::crash::sigsafe {

void write_bytes(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_str(int fd, const char* text) noexcept {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  write_bytes(fd, text, n);
}

void write_dec(int fd, std::int64_t value) noexcept {
  char buf[24];
  std::size_t pos = sizeof buf;
  bool negative = value < 0;
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    buf[--pos] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) buf[--pos] = '-';
  write_bytes(fd, buf + pos, sizeof buf - pos);
}

void write_hex(int fd, std::uint64_t value) noexcept {
  char buf[20];
  std::size_t pos = sizeof buf;
  do {
    buf[--pos] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  buf[--pos] = 'x';
  buf[--pos] = '0';
  write_bytes(fd, buf + pos, sizeof buf - pos);
}

}  // namespace qv::crash::sigsafe
