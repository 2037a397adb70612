// In-process power assertions for tests: counts begins and ends, remembers
// what was asked, and can be told to refuse.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/power_assertions.hpp"

namespace qv::platform::sim {

class SimPowerAssertions final : public PowerAssertions {
 public:
  struct Begun {
    std::uint64_t options;
    std::string reason;
  };

  std::optional<Token> begin(std::uint64_t options, std::string_view reason) override;
  void end(Token token) override;

  // While set, begin answers none (the platform refusing the activity).
  void set_refuse(bool refuse);

  int begins() const;        // activities handed out
  int ends() const;          // known tokens ended
  std::size_t held() const;  // begun and not yet ended
  std::vector<Begun> begun() const;

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  Token next_ = 1;
  std::set<Token> live_;
  std::vector<Begun> begun_;
  int ends_ = 0;
};

}  // namespace qv::platform::sim
