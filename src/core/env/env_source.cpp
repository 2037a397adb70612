#include "core/env/env_source.hpp"

#include <cstdlib>

namespace qv::env {

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  const std::string key(name);
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MapEnv::unset(std::string_view name) {
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace qv::env
