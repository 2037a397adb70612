#include "platform/sim/sim_audio.hpp"

#include <cmath>
#include <numbers>

namespace qv::platform::sim {

SimSignal silence() {
  return [](std::uint64_t, std::uint16_t) { return 0.0f; };
}
SimSignal sine(float freq_hz, float amplitude, std::uint32_t rate) {
  return [=](std::uint64_t frame, std::uint16_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz * static_cast<double>(frame) /
                                                   static_cast<double>(rate)));
  };
}
SimSignal constant(float value) {
  return [=](std::uint64_t, std::uint16_t) { return value; };
}
SimSignal samples(std::vector<float> mono, bool loop) {
  auto data = std::make_shared<std::vector<float>>(std::move(mono));
  return [data, loop](std::uint64_t frame, std::uint16_t) {
    if (data->empty()) return 0.0f;
    if (loop) return (*data)[frame % data->size()];
    return frame < data->size() ? (*data)[frame] : 0.0f;
  };
}

namespace {

class SimDevice;

struct StreamState {
  SimMicSpec spec;
  StreamCallbacks callbacks;
  bool playing = false;
  bool failed = false;
  std::uint64_t frames_delivered = 0;
  double frame_debt = 0.0;  // frames due but not yet delivered
};

}  // namespace

struct SimAudioInput::Impl {
  mutable std::recursive_mutex mutex;
  std::vector<SimMicSpec> devices;
  std::optional<std::string> default_name;
  std::optional<std::string> listing_error;
  std::vector<std::string> events;
  std::vector<std::shared_ptr<StreamState>> streams;
  runtime::SteadyTime now{std::chrono::hours(1)};

  const SimMicSpec* find(const std::string& name) const {
    for (const auto& d : devices)
      if (d.name == name) return &d;
    return nullptr;
  }

  void fail_stream(StreamState& s, const std::string& text) {
    if (s.failed) return;
    s.failed = true;
    s.playing = false;
    if (s.callbacks.on_error) s.callbacks.on_error(text);
  }

  void deliver(StreamState& s, double frames_due) {
    s.frame_debt += frames_due;
    const auto& spec = s.spec;
    std::vector<float> f32;
    std::vector<std::int16_t> i16;
    std::vector<std::uint16_t> u16;
    while (s.playing && s.frame_debt >= spec.buffer_frames) {
      std::uint64_t frames = spec.buffer_frames;
      if (spec.fail_after_frames) {
        if (s.frames_delivered >= *spec.fail_after_frames) {
          fail_stream(s, spec.fail_text);
          return;
        }
        frames = std::min<std::uint64_t>(frames, *spec.fail_after_frames - s.frames_delivered);
      }
      f32.clear();
      i16.clear();
      u16.clear();
      for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < spec.channels; ++c) {
          const float v = std::clamp(spec.signal(s.frames_delivered + f, c), -1.0f, 1.0f);
          switch (spec.format) {
            case SampleFormat::I16: i16.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f))); break;
            case SampleFormat::U16:
              u16.push_back(static_cast<std::uint16_t>(std::lround(v * 32767.0f) + 32768));
              break;
            default: f32.push_back(v); break;
          }
        }
      }
      s.frames_delivered += frames;
      s.frame_debt -= static_cast<double>(frames);
      if (s.callbacks.on_data) {
        if (spec.format == SampleFormat::I16) {
          s.callbacks.on_data(SampleBuffer(std::span<const std::int16_t>(i16)));
        } else if (spec.format == SampleFormat::U16) {
          s.callbacks.on_data(SampleBuffer(std::span<const std::uint16_t>(u16)));
        } else {
          s.callbacks.on_data(SampleBuffer(std::span<const float>(f32)));
        }
      }
    }
    if (s.playing && spec.fail_after_frames && s.frames_delivered >= *spec.fail_after_frames)
      fail_stream(s, spec.fail_text);
  }
};

namespace {

class SimDevice final : public InputDevice {
 public:
  SimDevice(std::shared_ptr<SimAudioInput::Impl> impl, SimMicSpec spec)
      : impl_(std::move(impl)), spec_(std::move(spec)) {}
  AudioResult<std::string> name() const override {
    if (spec_.name_error) return std::unexpected(*spec_.name_error);
    return spec_.name;
  }
  AudioResult<std::vector<ConfigRange>> input_ranges() const override {
    if (spec_.ranges_error) return std::unexpected(*spec_.ranges_error);
    if (spec_.ranges.empty()) return std::vector<ConfigRange>{{spec_.rate, spec_.rate, spec_.channels}};
    return spec_.ranges;
  }
  AudioResult<StreamConfig> default_input_config() const override {
    if (spec_.config_error) return std::unexpected(*spec_.config_error);
    return StreamConfig{spec_.rate, spec_.channels, spec_.format, spec_.format_name};
  }
  const SimMicSpec& spec() const { return spec_; }

 private:
  std::shared_ptr<SimAudioInput::Impl> impl_;
  SimMicSpec spec_;
};

class SimStream final : public InputStream {
 public:
  SimStream(std::shared_ptr<SimAudioInput::Impl> impl, std::shared_ptr<StreamState> state)
      : impl_(std::move(impl)), state_(std::move(state)) {}
  ~SimStream() override {
    std::lock_guard lock(impl_->mutex);
    impl_->events.push_back("close " + state_->spec.name);
    std::erase(impl_->streams, state_);
  }
  AudioResult<void> play() override {
    std::lock_guard lock(impl_->mutex);
    impl_->events.push_back("play " + state_->spec.name);
    if (state_->spec.play_error) return std::unexpected(*state_->spec.play_error);
    if (!state_->failed) state_->playing = true;
    return {};
  }
  AudioResult<void> pause() override {
    std::lock_guard lock(impl_->mutex);
    impl_->events.push_back("pause " + state_->spec.name);
    state_->playing = false;
    return {};
  }

 private:
  std::shared_ptr<SimAudioInput::Impl> impl_;
  std::shared_ptr<StreamState> state_;
};

}  // namespace

SimAudioInput::SimAudioInput() : impl_(std::make_shared<Impl>()) {}
SimAudioInput::~SimAudioInput() = default;

void SimAudioInput::add_device(SimMicSpec spec) {
  std::lock_guard lock(impl_->mutex);
  impl_->devices.push_back(std::move(spec));
}

void SimAudioInput::set_default(std::optional<std::string> name) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_name = std::move(name);
}

void SimAudioInput::unplug(const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->devices, [&](const SimMicSpec& d) { return d.name == name; });
  if (impl_->default_name == name) impl_->default_name.reset();
  auto streams = impl_->streams;
  for (auto& s : streams)
    if (s->spec.name == name) impl_->fail_stream(*s, s->spec.fail_text);
}

void SimAudioInput::fail_listing(std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->listing_error = std::move(error);
}

std::vector<std::string> SimAudioInput::events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events;
}

std::size_t SimAudioInput::open_streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streams.size();
}

AudioResult<std::vector<std::shared_ptr<InputDevice>>> SimAudioInput::input_devices() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->listing_error) return std::unexpected(*impl_->listing_error);
  std::vector<std::shared_ptr<InputDevice>> out;
  for (const auto& d : impl_->devices) out.push_back(std::make_shared<SimDevice>(impl_, d));
  return out;
}

std::shared_ptr<InputDevice> SimAudioInput::default_input_device() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->default_name) return nullptr;
  const auto* spec = impl_->find(*impl_->default_name);
  if (!spec) return nullptr;
  return std::make_shared<SimDevice>(impl_, *spec);
}

AudioResult<std::unique_ptr<InputStream>> SimAudioInput::build_input_stream(InputDevice& device,
                                                                            const StreamConfig&,
                                                                            StreamCallbacks callbacks) {
  auto* sim_device = dynamic_cast<SimDevice*>(&device);
  if (!sim_device) return std::unexpected(std::string("not a simulated device"));
  std::lock_guard lock(impl_->mutex);
  const auto& spec = sim_device->spec();
  impl_->events.push_back("open " + spec.name);
  if (spec.build_error) return std::unexpected(*spec.build_error);
  if (!impl_->find(spec.name))
    return std::unexpected(std::string("The requested device is no longer available. For example, it has been unplugged."));
  auto state = std::make_shared<StreamState>();
  state->spec = spec;
  state->callbacks = std::move(callbacks);
  impl_->streams.push_back(state);
  return std::unique_ptr<InputStream>(std::make_unique<SimStream>(impl_, state));
}

runtime::SteadyTime SimAudioInput::now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->now;
}

void SimAudioInput::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(impl_->mutex);
  // Step one millisecond at a time so streams interleave as real ones would.
  for (std::int64_t i = 0; i < d.count(); ++i) {
    impl_->now += std::chrono::milliseconds(1);
    auto streams = impl_->streams;
    for (auto& s : streams)
      if (s->playing) impl_->deliver(*s, static_cast<double>(s->spec.rate) / 1000.0);
  }
}

}  // namespace qv::platform::sim
