// SDL2 audio as the engine's output host. SDL converts whatever the stream asks for to the
// device, so it offers float ranges at any common rate; a lost device is noticed by a
// small watcher that polls the stream's status and reports it through the error callback.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "module_parts.hpp"

namespace kerno::audio::module_api::sdl {

using namespace playback::host;

namespace {

// SDL's init/quit and device calls are not thread-safe; every call outside the callback
// takes this lock.
std::mutex& sdl_mutex() {
  static std::mutex m;
  return m;
}

// One reference on SDL's audio subsystem, released with the object.
class AudioSubsystem {
 public:
  static std::unique_ptr<AudioSubsystem> acquire() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    return std::unique_ptr<AudioSubsystem>(new AudioSubsystem());
  }
  ~AudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

 private:
  AudioSubsystem() = default;
};

DeviceConfig config_from_spec(const SDL_AudioSpec& spec) {
  DeviceConfig config;
  config.sample_rate = spec.freq > 0 ? static_cast<std::uint32_t>(spec.freq) : 0;
  config.channels = spec.channels;
  switch (spec.format) {
    case AUDIO_F32SYS: config.format = SampleFormat::F32; break;
    case AUDIO_S16SYS: config.format = SampleFormat::I16; break;
    case AUDIO_U16SYS: config.format = SampleFormat::U16; break;
    default:
      config.format = SampleFormat::Other;
      config.format_name = fmt::format("{}{}", SDL_AUDIO_ISFLOAT(spec.format) ? "F" : (SDL_AUDIO_ISSIGNED(spec.format) ? "I" : "U"),
                                       SDL_AUDIO_BITSIZE(spec.format));
      return config;
  }
  config.format_name = sample_format_name(config.format);
  return config;
}

SDL_AudioFormat sdl_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return AUDIO_S16SYS;
    case SampleFormat::U16: return AUDIO_U16SYS;
    default: return AUDIO_F32SYS;
  }
}

std::size_t sample_bytes(SampleFormat format) { return format == SampleFormat::F32 ? 4 : 2; }

class SdlStream final : public OutputStream {
 public:
  SdlStream(std::unique_ptr<AudioSubsystem> subsystem, const StreamConfig& config, RenderFn render, ErrorFn on_error)
      : subsystem_(std::move(subsystem)),
        bytes_per_sample_(sample_bytes(config.format)),
        render_(std::move(render)),
        on_error_(std::move(on_error)) {}

  ~SdlStream() override {
    {
      std::lock_guard lock(watch_mutex_);
      closing_ = true;
    }
    watch_wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(sdl_mutex());
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    subsystem_.reset();
  }

  std::expected<void, std::string> open(const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = sdl_format(config.format);
    want.channels = static_cast<Uint8>(config.channels);
    want.samples = 0;  // SDL's default buffer size
    want.callback = &SdlStream::trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return std::unexpected(std::string(SDL_GetError()));
    return {};
  }

  std::expected<void, std::string> start() override {
    {
      std::lock_guard lock(sdl_mutex());
      SDL_PauseAudioDevice(device_, 0);
      if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return std::unexpected(std::string(SDL_GetError()));
    }
    watcher_ = std::thread([this] { watch(); });
    return {};
  }

 private:
  static void trampoline(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(userdata);
    self->render_(stream, static_cast<std::size_t>(len) / self->bytes_per_sample_);
  }

  // Reports a device that SDL disabled (unplugged, server gone) once.
  void watch() {
    std::unique_lock lock(watch_mutex_);
    while (!watch_wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return closing_; })) {
      if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        on_error_(ErrorCategory::DeviceUnavailable, "audio output device is no longer available");
        return;
      }
    }
  }

  std::unique_ptr<AudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bytes_per_sample_;
  RenderFn render_;
  ErrorFn on_error_;
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool closing_ = false;
  std::thread watcher_;
};

class SdlDevice final : public OutputDevice {
 public:
  explicit SdlDevice(std::unique_ptr<AudioSubsystem> subsystem) : subsystem_(std::move(subsystem)) {}
  ~SdlDevice() override {
    std::lock_guard lock(sdl_mutex());
    subsystem_.reset();
  }

  std::string id() const override { return "default"; }

  std::expected<DeviceConfig, std::string> default_config() override {
    std::lock_guard lock(sdl_mutex());
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
      SDL_free(name);
      return config_from_spec(spec);
    }
    // Drivers without device information (disk, dummy) take what the stream asks for.
    return DeviceConfig{SampleFormat::F32, "F32", 48000, 2};
  }

  std::expected<std::vector<SupportedRange>, std::string> supported_ranges() override {
    return std::vector<SupportedRange>{{SampleFormat::F32, 2, 8000, 192000}, {SampleFormat::F32, 1, 8000, 192000}};
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_stream(const StreamConfig& config, RenderFn render,
                                                                         ErrorFn on_error) override {
    std::unique_lock lock(sdl_mutex());
    auto subsystem = AudioSubsystem::acquire();
    if (!subsystem) return std::unexpected(std::string(SDL_GetError()));
    auto stream = std::make_unique<SdlStream>(std::move(subsystem), config, std::move(render), std::move(on_error));
    auto opened = stream->open(config);
    lock.unlock();  // the stream's destructor takes the lock itself
    if (!opened) return std::unexpected(opened.error());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  std::unique_ptr<AudioSubsystem> subsystem_;
};

class SdlHost final : public AudioHost {
 public:
  std::unique_ptr<OutputDevice> default_output_device() override {
    std::lock_guard lock(sdl_mutex());
    auto subsystem = AudioSubsystem::acquire();
    if (!subsystem) return nullptr;
    // A driver that lists devices and lists none (ALSA without a sound card) has no output.
    if (SDL_GetNumAudioDevices(0) == 0) return nullptr;
    return std::make_unique<SdlDevice>(std::move(subsystem));
  }
};

}  // namespace

std::shared_ptr<AudioHost> output_host() {
  static std::shared_ptr<AudioHost> host = std::make_shared<SdlHost>();
  return host;
}

}  // namespace kerno::audio::module_api::sdl
