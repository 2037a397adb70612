#include "core/errors/app_error.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Case {
  AppError error;
  const char* text;
};

TEST(AppError, MessagesNestTheInnerText) {
  const Case cases[] = {
      {ProtocolError::timeout(), "Protocol error: Timeout waiting for response"},
      {AppError::config(""), "Configuration error: "},
      {InjectionError::clipboard("pbcopy exited"), "Injection error: Clipboard operation failed: pbcopy exited"},
      {AudioError::stream_open("busy"), "Audio error: Failed to open audio stream: busy"},
      {AudioError::no_input_device(), "Audio error: No audio input device found"},
      {ProtocolError::connection_closed(), "Protocol error: Connection closed unexpectedly"},
      {InjectionError::unsupported(), "Injection error: Platform not supported for this operation"},
      {AppError::state("x"), "State error: x"},
      {AppError::system("y"), "System error: y"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_error_to_string(c.error), c.text);
}

TEST(AppError, ResultCarriesErrorAcrossLayers) {
  auto lower = []() -> Result<int> { return fail(AudioError::encoding("bad frame")); };
  auto upper = [&]() -> Result<int> {
    auto r = lower();
    if (!r) return fail(r.error());
    return *r + 1;
  };
  auto r = upper();
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().as<AudioError>(), nullptr);
  EXPECT_EQ(r.error().message(), "Audio error: Encoding error: bad frame");
}

}  // namespace
}  // namespace qv
