#pragma once
// The audio output platform as the engine needs it: the default output device, its
// default and supported configurations, and output streams with a real-time render
// callback and an error callback. SDL2 serves it in the program; tests use a fake.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kerno::audio::playback::host {

// `Other` stands for any format the engine cannot write (its name travels in `format_name`).
enum class SampleFormat { F32, I16, U16, Other };

std::string sample_format_name(SampleFormat format);

struct DeviceConfig {
  SampleFormat format = SampleFormat::F32;
  std::string format_name = "F32";  // how the platform names the format
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct SupportedRange {
  SampleFormat format = SampleFormat::F32;
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
};

struct StreamConfig {
  SampleFormat format = SampleFormat::F32;
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
};

// What the platform reports through a stream's error callback.
enum class ErrorCategory {
  Rerouted,
  Invalidated,
  DeviceUnavailable,
  DeviceBusy,
  PermissionDenied,
  Xrun,
  HostUnavailable,
  InvalidArgument,
  RealtimeDenied,
  ResourceLimit,
  Unsupported,
  Backend,
};

// Fills `n` samples of the stream's sample type at `out`; called on the real-time thread.
using RenderFn = std::function<void(void* out, std::size_t n)>;
// One stream error with the platform's message (may be empty).
using ErrorFn = std::function<void(ErrorCategory category, const std::string& message)>;

// A built output stream; closing it is destroying it (no callback runs afterwards).
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::string id() const = 0;
  virtual bool is_default() const { return true; }
  virtual std::expected<DeviceConfig, std::string> default_config() = 0;
  virtual std::expected<std::vector<SupportedRange>, std::string> supported_ranges() = 0;
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_stream(const StreamConfig& config,
                                                                                  RenderFn render, ErrorFn on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when the system has no output device.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
  // The time that device faults, their retries and rebuilds are reckoned in.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// The program's host: SDL2 audio on the driver SDL picks (SDL_AUDIODRIVER chooses).
std::shared_ptr<AudioHost> sdl_host();

}  // namespace kerno::audio::playback::host
