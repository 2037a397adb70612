#include "platform/linux/pulse_audio_input.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

namespace qv::platform::linux_backend {
namespace {

constexpr auto kConnectLimit = std::chrono::seconds(2);
constexpr auto kStreamLimit = std::chrono::seconds(2);
constexpr const char* kUnplugged = "The requested device is no longer available. For example, it has been unplugged.";

struct SourceInfo {
  std::string pa_name;
  std::string description;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

}  // namespace

struct PulseAudioInput::Impl {
  std::string client_name;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  // Holding the main loop's lock.
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* l) : l_(l) { pa_threaded_mainloop_lock(l_); }
    ~Lock() { pa_threaded_mainloop_unlock(l_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* l_;
  };

  // Waits, with the lock held on entry and exit, until `done` or the limit.
  template <class F>
  bool wait_for(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pa_threaded_mainloop_unlock(loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop);
    }
    return true;
  }

  std::string context_error() const {
    return context ? pa_strerror(pa_context_errno(context)) : "PulseAudio is not available";
  }

  // With the lock held. Reuses a ready context, otherwise connects afresh.
  AudioResult<void> ensure_connected() {
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return {};
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), client_name.c_str());
    if (!context) return std::unexpected(std::string("pa_context_new failed"));
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(context_error());
    const bool settled = wait_for(
        [&] {
          auto s = pa_context_get_state(context);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit));
    if (!settled) return std::unexpected(std::string("Timeout connecting to PulseAudio"));
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return std::unexpected(context_error());
    return {};
  }

  // With the lock held: waits for an operation to finish.
  AudioResult<void> finish(pa_operation* op) {
    if (!op) return std::unexpected(context_error());
    const bool ok = wait_for([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                             std::chrono::milliseconds(2000));
    pa_operation_unref(op);
    if (!ok) return std::unexpected(std::string("Timeout waiting for PulseAudio"));
    return {};
  }

  AudioResult<std::vector<SourceInfo>> sources() {
    Lock lock(loop);
    if (auto c = ensure_connected(); !c) return std::unexpected(c.error());
    std::vector<SourceInfo> out;
    auto cb = [](pa_context*, const pa_source_info* info, int eol, void* user) {
      if (eol || !info) return;
      if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // desktop audio, not a microphone
      auto* list = static_cast<std::vector<SourceInfo>*>(user);
      list->push_back({info->name ? info->name : "", info->description ? info->description : "",
                       info->sample_spec.rate, static_cast<std::uint16_t>(info->sample_spec.channels)});
    };
    if (auto r = finish(pa_context_get_source_info_list(context, cb, &out)); !r) return std::unexpected(r.error());
    return out;
  }

  std::optional<std::string> default_source_name() {
    Lock lock(loop);
    if (!ensure_connected()) return std::nullopt;
    std::optional<std::string> name;
    auto cb = [](pa_context*, const pa_server_info* info, void* user) {
      if (info && info->default_source_name)
        *static_cast<std::optional<std::string>*>(user) = std::string(info->default_source_name);
    };
    if (!finish(pa_context_get_server_info(context, cb, &name))) return std::nullopt;
    return name;
  }
};

namespace {

class PulseDevice final : public InputDevice {
 public:
  explicit PulseDevice(SourceInfo info) : info_(std::move(info)) {}
  AudioResult<std::string> name() const override { return info_.description; }
  AudioResult<std::vector<ConfigRange>> input_ranges() const override {
    return std::vector<ConfigRange>{{info_.rate, info_.rate, info_.channels}};
  }
  AudioResult<StreamConfig> default_input_config() const override {
    return StreamConfig{info_.rate, info_.channels, SampleFormat::F32, "f32"};
  }
  const SourceInfo& info() const { return info_; }

 private:
  SourceInfo info_;
};

class PulseStream final : public InputStream {
 public:
  PulseStream(std::shared_ptr<PulseAudioInput::Impl> impl, StreamCallbacks callbacks)
      : impl_(std::move(impl)), callbacks_(std::move(callbacks)) {}

  ~PulseStream() override {
    PulseAudioInput::Impl::Lock lock(impl_->loop);
    if (stream_) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  // With the lock held.
  AudioResult<void> open(const SourceInfo& source, const StreamConfig& config) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("Invalid sample format"));
    stream_ = pa_stream_new(impl_->context, "Microphone", &spec, nullptr);
    if (!stream_) return std::unexpected(impl_->context_error());
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));  // 20 ms
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, source.pa_name.c_str(), &attr, flags) < 0)
      return std::unexpected(impl_->context_error());
    const bool settled = impl_->wait_for(
        [&] {
          auto s = pa_stream_get_state(stream_);
          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kStreamLimit));
    if (!settled) return std::unexpected(std::string("Timeout opening the PulseAudio stream"));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return std::unexpected(impl_->context_error());
    ready_ = true;
    return {};
  }

  AudioResult<void> play() override { return cork(false); }
  AudioResult<void> pause() override { return cork(true); }

 private:
  AudioResult<void> cork(bool corked) {
    PulseAudioInput::Impl::Lock lock(impl_->loop);
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
      return std::unexpected(std::string(kUnplugged));
    return impl_->finish(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr));
  }

  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      const std::size_t samples = bytes / sizeof(float);
      if (data) {
        self->deliver(std::span<const float>(static_cast<const float*>(data), samples));
      } else {
        // A hole in the stream: deliver silence of its length.
        self->silence_.assign(samples, 0.0f);
        self->deliver(std::span<const float>(self->silence_));
      }
      pa_stream_drop(s);
    }
  }

  void deliver(std::span<const float> samples) {
    if (callbacks_.on_data && !samples.empty()) callbacks_.on_data(SampleBuffer(samples));
  }

  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const auto state = pa_stream_get_state(s);
    if (self->ready_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->failed_) {
      self->failed_ = true;
      if (self->callbacks_.on_error) self->callbacks_.on_error(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    }
  }

  std::shared_ptr<PulseAudioInput::Impl> impl_;
  StreamCallbacks callbacks_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool failed_ = false;
  std::vector<float> silence_;
};

}  // namespace

PulseAudioInput::PulseAudioInput(std::string client_name) : impl_(std::make_shared<Impl>()) {
  impl_->client_name = std::move(client_name);
  impl_->loop = pa_threaded_mainloop_new();
  if (impl_->loop) pa_threaded_mainloop_start(impl_->loop);
}

PulseAudioInput::~PulseAudioInput() {
  if (!impl_->loop) return;
  {
    Impl::Lock lock(impl_->loop);
    if (impl_->context) {
      pa_context_disconnect(impl_->context);
      pa_context_unref(impl_->context);
      impl_->context = nullptr;
    }
  }
  pa_threaded_mainloop_stop(impl_->loop);
  pa_threaded_mainloop_free(impl_->loop);
  impl_->loop = nullptr;
}

AudioResult<std::vector<std::shared_ptr<InputDevice>>> PulseAudioInput::input_devices() {
  if (!impl_->loop) return std::unexpected(std::string("PulseAudio main loop could not start"));
  auto sources = impl_->sources();
  if (!sources) return std::unexpected(sources.error());
  std::vector<std::shared_ptr<InputDevice>> out;
  for (auto& s : *sources) out.push_back(std::make_shared<PulseDevice>(std::move(s)));
  return out;
}

std::shared_ptr<InputDevice> PulseAudioInput::default_input_device() {
  if (!impl_->loop) return nullptr;
  auto name = impl_->default_source_name();
  if (!name) return nullptr;
  auto sources = impl_->sources();
  if (!sources) return nullptr;
  // A monitor as the default source is not offered: it never is a microphone.
  for (auto& s : *sources)
    if (s.pa_name == *name) return std::make_shared<PulseDevice>(std::move(s));
  return nullptr;
}

AudioResult<std::unique_ptr<InputStream>> PulseAudioInput::build_input_stream(InputDevice& device,
                                                                              const StreamConfig& config,
                                                                              StreamCallbacks callbacks) {
  auto* pulse_device = dynamic_cast<PulseDevice*>(&device);
  if (!pulse_device) return std::unexpected(std::string("not a PulseAudio device"));
  if (config.format != SampleFormat::F32) return std::unexpected(std::string("Only f32 streams are opened"));
  if (!impl_->loop) return std::unexpected(std::string("PulseAudio main loop could not start"));
  auto stream = std::make_unique<PulseStream>(impl_, std::move(callbacks));
  {
    Impl::Lock lock(impl_->loop);
    if (auto c = impl_->ensure_connected(); !c) return std::unexpected(c.error());
    if (auto opened = stream->open(pulse_device->info(), config); !opened) return std::unexpected(opened.error());
  }
  return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace qv::platform::linux_backend
