#include "core/errors/app_error.hpp"

#include <fmt/format.h>

namespace qv {

std::string AudioError::message() const {
  switch (kind) {
    case Kind::NoInputDevice: return "No audio input device found";
    case Kind::StreamOpen: return fmt::format("Failed to open audio stream: {}", detail);
    case Kind::StreamBuild: return fmt::format("Failed to build audio stream: {}", detail);
    case Kind::Stream: return fmt::format("Audio stream error: {}", detail);
    case Kind::Resampling: return fmt::format("Resampling error: {}", detail);
    case Kind::Encoding: return fmt::format("Encoding error: {}", detail);
    case Kind::DeviceEnumeration: return fmt::format("Device enumeration error: {}", detail);
  }
  return {};
}

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::Connect: return fmt::format("Failed to connect: {}", detail);
    case Kind::WebSocket: return fmt::format("WebSocket error: {}", detail);
    case Kind::Serialization: return fmt::format("Message serialization error: {}", detail);
    case Kind::Server: return fmt::format("Server returned error: {}", detail);
    case Kind::ConnectionClosed: return "Connection closed unexpectedly";
    case Kind::Timeout: return "Timeout waiting for response";
  }
  return {};
}

std::string InjectionError::message() const {
  switch (kind) {
    case Kind::AccessibilityDenied: return "Accessibility permission not granted";
    case Kind::NoFocusedElement: return "No focused input element found";
    case Kind::InjectFailed: return fmt::format("Failed to inject text: {}", detail);
    case Kind::Clipboard: return fmt::format("Clipboard operation failed: {}", detail);
    case Kind::Unsupported: return "Platform not supported for this operation";
  }
  return {};
}

std::string AppError::message() const {
  struct Visitor {
    std::string operator()(const AudioError& e) const { return "Audio error: " + e.message(); }
    std::string operator()(const ProtocolError& e) const { return "Protocol error: " + e.message(); }
    std::string operator()(const InjectionError& e) const { return "Injection error: " + e.message(); }
    std::string operator()(const StateError& e) const { return "State error: " + e.text; }
    std::string operator()(const ConfigError& e) const { return "Configuration error: " + e.text; }
    std::string operator()(const SystemError& e) const { return "System error: " + e.text; }
  };
  return std::visit(Visitor{}, v_);
}

std::string app_error_to_string(const AppError& error) { return error.message(); }

}  // namespace qv
