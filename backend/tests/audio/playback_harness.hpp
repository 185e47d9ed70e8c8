#pragma once
// Runs the playback commands of the command table in-process against a temporary data
// root, with the events of each per-call channel collected in order.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/playback/engine.hpp"
#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {

// Every message one channel received, with its arrival time.
class EventLog {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point at;
    Json message;
  };

  void push(const Json& message) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back({Clock::now(), message});
    }
    changed_.notify_all();
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<Entry> named(const std::string& event) const {
    std::vector<Entry> out;
    for (auto& e : entries())
      if (e.message["event"] == event) out.push_back(e);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : entries()) out.push_back(e.message["event"].get<std::string>());
    return out;
  }
  // Waits until `count` events named `event` arrived.
  bool wait_for(const std::string& event, std::chrono::milliseconds timeout, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (auto& e : entries_) n += e.message["event"] == event;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

class PlaybackHarness {
 public:
  explicit PlaybackHarness(std::shared_ptr<audio::playback::host::AudioHost> host)
      : app_(base::AppConfig{}), audio_(std::make_shared<audio::playback::engine::NativeAudioState>(std::move(host))) {
    app_.manage(std::make_shared<DbState>(db_.state()));
    app_.manage(audio_);
    app_.set_event_sink(base::EventSink{.emit = {}, .send_channel = [this](std::uint64_t id, const Json& m) {
                                         log(id).push(m);
                                       }});
    rows_ = bridge::rows::playback_rows();
  }
  ~PlaybackHarness() {
    audio_->stop();
    app_.shutdown();
  }

  // Resolves with the value or rejects with the rejection, as the bridge would answer.
  bridge::Answer call(const std::string& command, Json args = Json::object()) {
    for (auto& row : rows_) {
      if (row.name != command) continue;
      bridge::Invocation inv;
      inv.command = command;
      inv.args = std::move(args);
      return row.run(app_, inv);
    }
    return std::unexpected(Json("no such row"));
  }

  // "native_audio_load" with a fresh channel; returns its id.
  std::pair<bridge::Answer, std::uint64_t> load(const std::filesystem::path& path, double duration_sec = 0) {
    const std::uint64_t id = ++next_channel_;
    log(id);
    auto answer = call("native_audio_load",
                       Json{{"path", path.string()}, {"durationSec", duration_sec}, {"onEvent", {{"__channel__", id}}}});
    return {answer, id};
  }

  EventLog& log(std::uint64_t id) {
    std::lock_guard lock(logs_mutex_);
    auto& slot = logs_[id];
    if (!slot) slot = std::make_unique<EventLog>();
    return *slot;
  }

  // A tone WAV under the data root (a root of trust for audio paths).
  std::filesystem::path tone(const std::string& name, double seconds, int rate = 48000, double frequency = 440,
                             int channels = 1) {
    auto path = db_.root() / name;
    write_tone_wav(path, seconds, rate, frequency, channels);
    return path;
  }

  audio::playback::engine::NativeAudioState& audio() { return *audio_; }
  DbFixture& db() { return db_; }

 private:
  DbFixture db_;
  base::AppHandle app_;
  std::shared_ptr<audio::playback::engine::NativeAudioState> audio_;
  std::vector<bridge::CommandRow> rows_;
  std::mutex logs_mutex_;
  std::map<std::uint64_t, std::unique_ptr<EventLog>> logs_;
  std::uint64_t next_channel_ = 0;
};

}  // namespace kerno::testing
