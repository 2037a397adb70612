#include "protocol/pcm_batch.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace qv::protocol {
namespace {

TEST(PcmBatch, SamplesAreClampedScaledAndSaturated) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const std::vector<Case> cases = {
      {0.0f, 0},          {1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},
      {-1.5f, -32767},    {0.5f, 16383},   {-0.5f, -16383}, {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},      {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const auto& c : cases) EXPECT_EQ(pcm_sample_s16(c.in), c.out) << c.in;
}

TEST(PcmBatch, BytesAreLittleEndianAndAppended) {
  std::string out = "x";
  const float samples[] = {1.0f, -1.0f};
  append_pcm_s16le(samples, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xff);  // 32767 = 0x7fff
  EXPECT_EQ(static_cast<unsigned char>(out[2]), 0x7f);
  EXPECT_EQ(static_cast<unsigned char>(out[3]), 0x01);  // -32767 = 0x8001
  EXPECT_EQ(static_cast<unsigned char>(out[4]), 0x80);
}

TEST(PcmBatch, ThresholdIsSixHundredMillisecondsWithAFloor) {
  EXPECT_EQ(pcm_batch_threshold(16000), 19200u);
  EXPECT_EQ(pcm_batch_threshold(48000), 57600u);
  EXPECT_EQ(pcm_batch_threshold(100), 320u);
  EXPECT_EQ(pcm_batch_threshold(0), 320u);
}

}  // namespace
}  // namespace qv::protocol
