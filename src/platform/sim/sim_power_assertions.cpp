#include "platform/sim/sim_power_assertions.hpp"

namespace qv::platform::sim {

std::optional<PowerAssertions::Token> SimPowerAssertions::begin(std::uint64_t options, std::string_view reason) {
  std::lock_guard lock(mutex_);
  if (refuse_ || reason.find('\0') != std::string_view::npos) return std::nullopt;
  const Token t = next_++;
  live_.insert(t);
  begun_.push_back({options, std::string(reason)});
  return t;
}

void SimPowerAssertions::end(Token token) {
  std::lock_guard lock(mutex_);
  if (live_.erase(token) > 0) ++ends_;
}

void SimPowerAssertions::set_refuse(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

int SimPowerAssertions::begins() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(begun_.size());
}

int SimPowerAssertions::ends() const {
  std::lock_guard lock(mutex_);
  return ends_;
}

std::size_t SimPowerAssertions::held() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

std::vector<SimPowerAssertions::Begun> SimPowerAssertions::begun() const {
  std::lock_guard lock(mutex_);
  return begun_;
}

}  // namespace qv::platform::sim
