#pragma once

#include <string>

#include "platform/shell.hpp"

namespace qv::app::testing_helpers {

inline platform::WindowSpec hidden_window(std::string label) {
  platform::WindowSpec s;
  s.label = std::move(label);
  s.visible = false;
  return s;
}

}  // namespace qv::app::testing_helpers
