/*
 * Plays an audio backend whose device, clock and failures a test drives by hand. The host, its
 * devices and their streams hold the same Shared block, so a failure scripted on the host reaches
 * a device handed out earlier. A stream becomes the target of pull() and raise() when it is
 * started, not when it is built, and stops being so when it is destroyed. One mutex guards the
 * shared state, and the waiting calls are woken by reads of the clock.
 */
#include "fakes/fake_audio_host.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>

namespace kerno::testing {

using namespace audio::playback::host;

// Owned jointly through shared_ptr, so a device or stream that outlives the host can still lock
// the mutex and update the state.
struct FakeAudioHost::Shared {
  mutable std::mutex mutex;
  // Not owning: the caller of build_stream owns the stream, whose destructor clears this pointer
  // under the mutex.
  Stream* live = nullptr;
  std::condition_variable clock_read;
  std::optional<std::string> build_failure;
  std::chrono::milliseconds failure_takes{};
  int builds = 0;
  int failed_builds = 0;
  std::optional<std::chrono::steady_clock::time_point> held_time;
  long clock_reads = 0;
  long clock_reads_at_failure = 0;
};

struct FakeAudioHost::Stream final : OutputStream {
  std::shared_ptr<Shared> shared;
  StreamConfig config;
  RenderFn render;
  ErrorFn on_error;

  std::expected<void, std::string> start() override {
    std::lock_guard lock(shared->mutex);
    shared->live = this;
    return {};
  }
  ~Stream() override {
    std::lock_guard lock(shared->mutex);
    // A replacement may have started before the old stream is destroyed; the check keeps the
    // replacement live.
    if (shared->live == this) shared->live = nullptr;
  }
};

namespace {

class FakeDevice final : public OutputDevice {
 public:
  FakeDevice(FakeAudioHost::Options options, std::shared_ptr<FakeAudioHost::Shared> shared)
      : options_(std::move(options)), shared_(std::move(shared)) {}
  std::string id() const override { return "fake-default"; }
  std::expected<DeviceConfig, std::string> default_config() override {
    if (options_.default_config_error) return std::unexpected(*options_.default_config_error);
    return options_.default_config;
  }
  std::expected<std::vector<SupportedRange>, std::string> supported_ranges() override {
    if (options_.ranges_fail) return std::unexpected(std::string("ranges unavailable"));
    return options_.ranges;
  }
  std::expected<std::unique_ptr<OutputStream>, std::string> build_stream(const StreamConfig& config, RenderFn render,
                                                                         ErrorFn on_error) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->build_failure) {
      ++shared_->failed_builds;
      // Remembers the read count at the failure, so that wait_failed_builds can tell a later read
      // from an earlier one.
      shared_->clock_reads_at_failure = shared_->clock_reads;
      // With the clock held at T and a failure taking 300 ms, the next now() gives T + 300 ms.
      // Real time is not moved.
      if (shared_->held_time) *shared_->held_time += shared_->failure_takes;
      return std::unexpected(*shared_->build_failure);
    }
    ++shared_->builds;
    auto stream = std::make_unique<FakeAudioHost::Stream>();
    stream->shared = shared_;
    stream->config = config;
    stream->render = std::move(render);
    stream->on_error = std::move(on_error);
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  FakeAudioHost::Options options_;
  std::shared_ptr<FakeAudioHost::Shared> shared_;
};

}  // namespace

FakeAudioHost::FakeAudioHost(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}
FakeAudioHost::~FakeAudioHost() = default;

std::unique_ptr<OutputDevice> FakeAudioHost::default_output_device() {
  if (!options_.has_device) return nullptr;
  return std::make_unique<FakeDevice>(options_, shared_);
}

void FakeAudioHost::fail_builds(std::string text, std::chrono::milliseconds taking) {
  std::lock_guard lock(shared_->mutex);
  shared_->build_failure = std::move(text);
  shared_->failure_takes = taking;
}

void FakeAudioHost::allow_builds() {
  std::lock_guard lock(shared_->mutex);
  shared_->build_failure.reset();
}

int FakeAudioHost::builds() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->builds;
}

int FakeAudioHost::failed_builds() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failed_builds;
}

// Counts the read and wakes both waiting calls, which recheck their conditions once the lock is
// released. Reads by the test itself count too.
std::chrono::steady_clock::time_point FakeAudioHost::now() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->clock_reads;
  shared_->clock_read.notify_all();
  return shared_->held_time.value_or(std::chrono::steady_clock::now());
}

void FakeAudioHost::hold_clock() {
  std::lock_guard lock(shared_->mutex);
  // Holding an already held clock keeps its time, so earlier advances are not lost.
  if (!shared_->held_time) shared_->held_time = std::chrono::steady_clock::now();
}

void FakeAudioHost::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->held_time) *shared_->held_time += by;
}

bool FakeAudioHost::wait_engine_reads(int reads) {
  std::unique_lock lock(shared_->mutex);
  // The target is relative to the call: with 10 reads so far and `reads` 2, it waits for the count
  // to reach 12.
  const long target = shared_->clock_reads + reads;
  return shared_->clock_read.wait_for(lock, std::chrono::seconds(60), [&] { return shared_->clock_reads >= target; });
}

bool FakeAudioHost::wait_failed_builds(int count) {
  std::unique_lock lock(shared_->mutex);
  // A failed build does not notify by itself; the read that must follow it does, and by then both
  // conditions can hold.
  return shared_->clock_read.wait_for(lock, std::chrono::seconds(60), [&] {
    return shared_->failed_builds >= count && shared_->clock_reads > shared_->clock_reads_at_failure;
  });
}

std::optional<StreamConfig> FakeAudioHost::live_config() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->live) return std::nullopt;
  return shared_->live->config;
}

// Renders under the mutex, so the stream cannot finish being destroyed meanwhile. The render
// callback must not call host methods that take the same lock, or it would deadlock.
bool FakeAudioHost::pull(std::size_t frames, std::vector<float>* captured) {
  std::lock_guard lock(shared_->mutex);
  Stream* s = shared_->live;
  if (!s) return false;
  // The render callback is given samples, not frames: 480 frames of 2 channels make 960.
  const std::size_t n = frames * s->config.channels;
  switch (s->config.format) {
    case SampleFormat::F32: {
      std::vector<float> block(n);
      s->render(block.data(), n);
      if (captured) captured->insert(captured->end(), block.begin(), block.end());
      break;
    }
    case SampleFormat::I16: {
      std::vector<std::int16_t> block(n);
      s->render(block.data(), n);
      if (captured) captured->insert(captured->end(), block.begin(), block.end());
      break;
    }
    default: {
      std::vector<std::uint16_t> block(n);
      s->render(block.data(), n);
      if (captured) captured->insert(captured->end(), block.begin(), block.end());
      break;
    }
  }
  return true;
}

bool FakeAudioHost::raise(ErrorCategory category, const std::string& message) {
  // The callback is copied under the lock and called outside it, so the handler may read the clock
  // or destroy the stream without deadlocking.
  ErrorFn on_error;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->live) return false;
    on_error = shared_->live->on_error;
  }
  on_error(category, message);
  return true;
}

// The host is held by reference and must outlive this object. The thread can start at once because
// stop_ is declared, and so initialized, before thread_.
FakeAudioHost::DeviceClock::DeviceClock(FakeAudioHost& host, std::size_t frames, std::chrono::milliseconds period)
    : thread_([this, &host, frames, period] {
        auto next = std::chrono::steady_clock::now();
        while (!stop_.load()) {
          host.pull(frames);
          // Stepping from the previous deadline rather than from the current time keeps render
          // time from adding up as drift.
          next += period;
          std::this_thread::sleep_until(next);
        }
      }) {}

FakeAudioHost::DeviceClock::~DeviceClock() {
  stop_.store(true);
  thread_.join();
}

}  // namespace kerno::testing
