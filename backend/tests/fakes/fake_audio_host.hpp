#pragma once
// An audio output host for playback tests: a scripted default device, streams that render
// only when the test pulls device time, scripted open failures and injected stream errors.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback/host.hpp"

namespace kerno::testing {

class FakeAudioHost : public audio::playback::host::AudioHost {
 public:
  struct Options {
    bool has_device = true;
    audio::playback::host::DeviceConfig default_config{audio::playback::host::SampleFormat::F32, "F32", 48000, 2};
    std::optional<std::string> default_config_error;
    std::vector<audio::playback::host::SupportedRange> ranges{{audio::playback::host::SampleFormat::F32, 2, 8000, 192000}};
    bool ranges_fail = false;
  };

  FakeAudioHost() : FakeAudioHost(Options{}) {}
  explicit FakeAudioHost(Options options);
  ~FakeAudioHost() override;

  std::unique_ptr<audio::playback::host::OutputDevice> default_output_device() override;

  // Every later stream build fails with `text` (until allow_builds), each failure moving a
  // held clock on by `taking`, as a slow open of a busy device would.
  void fail_builds(std::string text, std::chrono::milliseconds taking = {});
  void allow_builds();
  // Streams built so far (failed builds not counted), and builds that failed.
  int builds() const;
  int failed_builds() const;
  std::optional<audio::playback::host::StreamConfig> live_config() const;

  // Advances device time by `frames` frames on the live started stream; the rendered
  // samples (raw values of the stream's sample type) are appended to `captured`. False
  // when no stream is live.
  bool pull(std::size_t frames, std::vector<float>* captured = nullptr);
  // Reports an error on the live stream through its error callback.
  bool raise(audio::playback::host::ErrorCategory category, const std::string& message);

  // The host's clock, which the engine reads on every turn, for every fault and after every
  // busy retry: real time until held, then standing still but for advance() and slow failures.
  std::chrono::steady_clock::time_point now() override;
  void hold_clock();
  void advance(std::chrono::milliseconds by);
  // Waits until the engine read the clock `reads` more times than when called, so that
  // whatever was sent to it before has been handled. False past the test's bound.
  bool wait_engine_reads(int reads);
  // Waits until `count` builds have failed and the engine has read the clock since the last
  // of them (it reckons its next attempt from that read). False past the test's bound.
  bool wait_failed_builds(int count);

  // A device thread that pulls `frames` every `period` of real time while it lives.
  class DeviceClock {
   public:
    DeviceClock(FakeAudioHost& host, std::size_t frames, std::chrono::milliseconds period);
    ~DeviceClock();
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  struct Stream;
  struct Shared;

 private:
  Options options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kerno::testing
