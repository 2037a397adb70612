// Read access to environment variables, injectable so tests never touch the
// process environment. Implementations are safe for concurrent reads.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::env {

class EnvSource {
 public:
  virtual ~EnvSource() = default;
  // The raw value when the variable is set (possibly empty or not UTF-8).
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real process environment (getenv). Safe as long as nothing calls setenv
// concurrently, which the program never does after start-up.
class ProcessEnv final : public EnvSource {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

// A fixed map, for tests.
class MapEnv final : public EnvSource {
 public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
  void unset(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace qv::env
