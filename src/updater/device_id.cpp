#include "updater/device_id.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <bit>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace qv::updater {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {  // one compression round: the "1" of 1-3
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

std::optional<std::string> env_first(const env::EnvSource& env, const char* a, const char* b) {
  if (auto v = env.get(a)) return text::valid_utf8(*v);
  if (auto v = env.get(b)) return text::valid_utf8(*v);
  return std::nullopt;
}

std::optional<std::string> system_host_name() {
  std::array<char, 256> buf{};
  if (gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
  return text::valid_utf8(buf.data());
}

std::optional<std::string> home_dir(const env::EnvSource& env) {
  if (auto h = env.get("HOME"); h && !h->empty()) return text::valid_utf8(*h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return text::valid_utf8(pw->pw_dir);
  return std::nullopt;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(data.data() + i, 8));
  const std::uint64_t last = (std::uint64_t{data.size()} << 56) | load_le(data.data() + whole, data.size() - whole);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string device_id_from_parts(const DeviceIdParts& parts) {
  std::string fed;
  for (const auto* part : {&parts.host, &parts.user, &parts.support_dir}) {
    if (!*part) continue;
    fed += **part;
    fed += '\xFF';
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(fed.data());
  return fmt::format("{:016x}", siphash13({bytes, fed.size()}));
}

DeviceIdParts device_id_parts(const env::EnvSource& env) {
  DeviceIdParts parts;
  parts.host = env_first(env, "HOSTNAME", "COMPUTERNAME");
  if (!parts.host) parts.host = system_host_name();
  parts.user = env_first(env, "USER", "USERNAME");
  if (auto home = home_dir(env)) {
    std::string dir = *home;
    if (!dir.ends_with('/')) dir += '/';
    parts.support_dir = dir + "Library/Application Support";
  }
  return parts;
}

std::string compute_device_id(const env::EnvSource& env) { return device_id_from_parts(device_id_parts(env)); }

std::string compute_device_id() { return compute_device_id(env::ProcessEnv{}); }

}  // namespace qv::updater
