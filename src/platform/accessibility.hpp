// Reading and writing the user interface elements of other applications.
//
// Each call answers a value or a numeric error code (logged by the callers).
// Backends may throw `AccessibilityException` when the accessibility runtime
// breaks in the middle of a call; the callers guard against it. Elements are
// owned through shared_ptr and are safe to use from any thread (each backend
// makes its calls safe for that). Text offsets count Unicode code points.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"

namespace qv::platform {

// Error codes (the numbers the logs show).
inline constexpr int kAxFailure = -25200;
inline constexpr int kAxCannotComplete = -25204;
inline constexpr int kAxAttributeUnsupported = -25205;
inline constexpr int kAxNoValue = -25212;

template <class T>
using AxResult = std::expected<T, int>;

class AccessibilityException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TextRange {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

enum class RoleKind { TextField, TextArea, SearchField, ComboBox, Password, Other };

struct Role {
  RoleKind kind = RoleKind::Other;
  std::string name;  // for the logs, e.g. "AXTextField"
};

class AxElement {
 public:
  virtual ~AxElement() = default;
  // The element's value: a UTF-8 string, or none when the value is not text.
  // Never answers the contents of a secure (password) field.
  virtual AxResult<std::optional<std::string>> value() = 0;
  // Children in order; entries may be null.
  virtual AxResult<std::vector<std::shared_ptr<AxElement>>> children() = 0;
  virtual AxResult<Role> role() = 0;
  // True for password and other secure fields.
  virtual bool is_secure() = 0;
  // The selection, or the caret as a range of length 0.
  virtual AxResult<TextRange> selected_range() = 0;
  virtual AxResult<Rect> bounds_for_range(TextRange range) = 0;
  virtual AxResult<Point> position() = 0;
  virtual AxResult<Size> size() = 0;
  // Replaces the selection (or inserts at the caret). 0 on success.
  virtual int set_selected_text(std::string_view text) = 0;
  // Replaces the whole value. 0 on success.
  virtual int set_value(std::string_view text) = 0;
};

using AxElementPtr = std::shared_ptr<AxElement>;

struct ManualAccessibilityResult {
  bool created = false;  // false: no element for that process
  int error = 0;         // 0 on success
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // True when this process may use the accessibility interface.
  virtual bool is_trusted() = 0;
  // False when the system-wide entry point cannot be reached.
  virtual bool system_element_available() = 0;
  // The element with keyboard focus anywhere (null value: none).
  virtual AxResult<AxElementPtr> system_focused() = 0;
  // The focused element inside one application (error: no such application).
  virtual AxResult<AxElementPtr> app_focused(int32_t pid) = 0;
  // Asks an application to expose its accessibility tree.
  virtual ManualAccessibilityResult set_manual_accessibility(int32_t pid) = 0;
};

}  // namespace qv::platform
