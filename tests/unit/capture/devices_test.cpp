#include <gtest/gtest.h>

#include "audio/devices.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using platform::ConfigRange;
using platform::sim::SimAudioInput;
using platform::sim::SimMicSpec;

SimMicSpec device_mic(std::string name, std::uint32_t rate = 48000, std::uint16_t channels = 1) {
  SimMicSpec s;
  s.name = std::move(name);
  s.rate = rate;
  s.channels = channels;
  return s;
}

TEST(AudioDevice, SampleRatesFromRangesAndFallbacks) {
  struct Case {
    const char* what;
    SimMicSpec spec;
    std::vector<std::uint32_t> rates;
    std::uint16_t max_channels;
  };
  auto ranged = device_mic("R");
  ranged.ranges = {{8000, 48000, 2}, {44100, 44100, 1}};
  auto query_fails = device_mic("Q", 44100, 2);
  query_fails.ranges_error = "boom";
  auto both_fail = device_mic("B");
  both_fail.ranges_error = "boom";
  both_fail.config_error = "gone";
  auto zero_channels = device_mic("Z", 32000, 0);
  zero_channels.ranges_error = "boom";
  const Case cases[] = {
      {"8-48 kHz range", ranged, {16000, 22050, 44100, 48000}, 2},
      {"query fails: default rate only", query_fails, {44100}, 2},
      {"both fail", both_fail, {}, 1},
      {"odd default rate, zero channels", zero_channels, {32000}, 1},
  };
  test::LogCapture logs;
  for (const auto& c : cases) {
    SimAudioInput sim;
    sim.add_device(c.spec);
    auto devices = sim.input_devices();
    auto d = AudioDevice::from_device(*devices->front(), false);
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->sample_rates, c.rates) << c.what;
    EXPECT_EQ(d->max_channels, c.max_channels) << c.what;
    EXPECT_EQ(d->id, d->name);
  }
  EXPECT_TRUE(logs.has(log::Level::Warn, "Failed to query supported input configs for audio device: boom"));
}

TEST(AudioDevice, JsonKeysInOrder) {
  AudioDevice d{"Mic", "Mic", true, {16000, 48000}, 2};
  EXPECT_EQ(d.to_json().dump(),
            R"({"id":"Mic","name":"Mic","is_default":true,"sample_rates":[16000,48000],"max_channels":2})");
}

TEST(ListInputDevices, DefaultFirstDuplicatesAndUnreadableNamesSkipped) {
  test::LogCapture logs;
  SimAudioInput sim;
  sim.add_device(device_mic("A"));
  auto unreadable = device_mic("X");
  unreadable.name_error = "no name";
  sim.add_device(unreadable);
  sim.add_device(device_mic("B"));
  sim.add_device(device_mic("A", 16000));  // same name again
  sim.set_default("B");
  auto list = list_input_devices(sim);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "B");
  EXPECT_TRUE((*list)[0].is_default);
  EXPECT_EQ((*list)[1].name, "A");
  EXPECT_FALSE((*list)[1].is_default);
  EXPECT_EQ((*list)[1].sample_rates, std::vector<std::uint32_t>{48000});  // the first "A" wins
  EXPECT_TRUE(logs.has(log::Level::Warn, "Skipping audio device with unreadable name"));
}

TEST(ListInputDevices, UnreadableListFailsAndEmptySystemIsEmpty) {
  SimAudioInput sim;
  EXPECT_TRUE(list_input_devices(sim)->empty());
  sim.fail_listing("daemon gone");
  auto list = list_input_devices(sim);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().as<AudioError>()->message(), "Device enumeration error: daemon gone");
}

}  // namespace
}  // namespace qv::audio
