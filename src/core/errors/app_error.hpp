// The program's one error type and its nested kinds. Each variant has a fixed
// message; the text, not the structure, reaches logs and the web UI.
// Values are plain data: copyable and safe to pass across threads.
#pragma once

#include <expected>
#include <string>
#include <variant>

namespace qv {

struct AudioError {
  enum class Kind { NoInputDevice, StreamOpen, StreamBuild, Stream, Resampling, Encoding, DeviceEnumeration };
  Kind kind;
  std::string detail;  // unused for NoInputDevice

  static AudioError no_input_device() { return {Kind::NoInputDevice, {}}; }
  static AudioError stream_open(std::string s) { return {Kind::StreamOpen, std::move(s)}; }
  static AudioError stream_build(std::string s) { return {Kind::StreamBuild, std::move(s)}; }
  static AudioError stream(std::string s) { return {Kind::Stream, std::move(s)}; }
  static AudioError resampling(std::string s) { return {Kind::Resampling, std::move(s)}; }
  static AudioError encoding(std::string s) { return {Kind::Encoding, std::move(s)}; }
  static AudioError device_enumeration(std::string s) { return {Kind::DeviceEnumeration, std::move(s)}; }
  std::string message() const;
  bool operator==(const AudioError&) const = default;
};

struct ProtocolError {
  enum class Kind { Connect, WebSocket, Serialization, Server, ConnectionClosed, Timeout };
  Kind kind;
  std::string detail;  // unused for ConnectionClosed and Timeout

  static ProtocolError connect(std::string s) { return {Kind::Connect, std::move(s)}; }
  static ProtocolError websocket(std::string s) { return {Kind::WebSocket, std::move(s)}; }
  static ProtocolError serialization(std::string s) { return {Kind::Serialization, std::move(s)}; }
  static ProtocolError server(std::string s) { return {Kind::Server, std::move(s)}; }
  static ProtocolError connection_closed() { return {Kind::ConnectionClosed, {}}; }
  static ProtocolError timeout() { return {Kind::Timeout, {}}; }
  std::string message() const;
  bool operator==(const ProtocolError&) const = default;
};

struct InjectionError {
  enum class Kind { AccessibilityDenied, NoFocusedElement, InjectFailed, Clipboard, Unsupported };
  Kind kind;
  std::string detail;  // used by InjectFailed and Clipboard

  static InjectionError accessibility_denied() { return {Kind::AccessibilityDenied, {}}; }
  static InjectionError no_focused_element() { return {Kind::NoFocusedElement, {}}; }
  static InjectionError inject_failed(std::string s) { return {Kind::InjectFailed, std::move(s)}; }
  static InjectionError clipboard(std::string s) { return {Kind::Clipboard, std::move(s)}; }
  static InjectionError unsupported() { return {Kind::Unsupported, {}}; }
  std::string message() const;
  bool operator==(const InjectionError&) const = default;
};

struct StateError { std::string text; bool operator==(const StateError&) const = default; };
struct ConfigError { std::string text; bool operator==(const ConfigError&) const = default; };
struct SystemError { std::string text; bool operator==(const SystemError&) const = default; };

class AppError {
 public:
  using Variant = std::variant<AudioError, ProtocolError, InjectionError, StateError, ConfigError, SystemError>;

  // Nested kinds convert by wrapping, so lower layers propagate unchanged.
  AppError(AudioError e) : v_(std::move(e)) {}          // NOLINT(google-explicit-constructor)
  AppError(ProtocolError e) : v_(std::move(e)) {}       // NOLINT(google-explicit-constructor)
  AppError(InjectionError e) : v_(std::move(e)) {}      // NOLINT(google-explicit-constructor)
  static AppError state(std::string s) { return AppError(StateError{std::move(s)}); }
  static AppError config(std::string s) { return AppError(ConfigError{std::move(s)}); }
  static AppError system(std::string s) { return AppError(SystemError{std::move(s)}); }

  const Variant& variant() const { return v_; }
  template <class T> const T* as() const { return std::get_if<T>(&v_); }
  std::string message() const;
  bool operator==(const AppError&) const = default;

 private:
  explicit AppError(Variant v) : v_(std::move(v)) {}
  Variant v_;
};

// The Display text of an error, as commands and the connection code report it.
std::string app_error_to_string(const AppError& error);

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace qv
