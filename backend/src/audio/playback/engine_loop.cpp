// The engine thread of one player: opens the output, answers the opening handshake, starts
// the decode thread, then applies commands, handles stream faults and watches playback on
// every quiet 33 ms turn, rebuilding the output when it fails.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "audio/playback/decode.hpp"
#include "audio/playback/engine.hpp"
#include "audio/playback/thread_name.hpp"

namespace kerno::audio::playback::engine {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using types::NativeAudioEvent;
using Kind = output::FaultKind;

// The longest wait for a command, and so the spacing of quiet turns. Thresholds counted in ticks
// follow from it: 15 ticks are about 0.5 s and 30 ticks about 1 s.
constexpr auto kTurn = 33ms;
// Keeps xrun, underrun and stall recovery from reopening the device over and over; rebuilds after
// device faults do not wait for it.
constexpr auto kRebuildGuard = 2s;

void diagnostic(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The counters and the announcement state are touched by the engine thread alone. What the decode
// thread and the render callback must see goes through the atomics of the shared clock.
class EngineLoop {
 public:
  EngineLoop(std::shared_ptr<host::AudioHost> host, channel::Receiver<EngineCmd> commands,
             events::EventEmitter events, double duration_sec)
      : host_(std::move(host)),
        commands_(std::move(commands)),
        events_(std::move(events)),
        clock_(std::make_shared<clock::SharedClock>(duration_sec)) {
    auto [tx, rx] = channel::make_channel<output::StreamFault>();
    fault_tx_ = std::move(tx);
    fault_rx_ = std::move(rx);
  }

  void run(channel::Sender<Handshake> handshake, const std::filesystem::path& path) {
    auto opened = open_default_output(*host_, clock_, fault_tx_);
    if (!opened) {
      events_.emit(NativeAudioEvent::error(opened.error()));
      handshake.send(std::unexpected(opened.error()));
      return;
    }
    stream_ = std::move(opened->stream);
    // The opener has its answer from here on, so a failure to start the decode thread below can
    // only be reported as an error event.
    handshake.send(clock_);
    events_.emit(NativeAudioEvent::ready(clock_->duration_sec()));

    // The first producer moves straight into the decode thread. This channel stays open beside it
    // so that a rebuild can hand the running thread the producer of a new ring.
    auto [producer_tx, producer_rx] = channel::make_channel<ring::Producer>();
    producer_tx_ = std::move(producer_tx);
    try {
      decode_ = std::thread(
          [path, clock = clock_, producer = std::move(opened->producer), rx = std::move(producer_rx),
           rate = clock_->sample_rate.load(), channels = clock_->channels.load(), events = events_]() mutable {
            thread_name::set_current("native-audio-decode");
            decode::decode_loop(path, std::move(clock), std::move(producer), std::move(rx), rate, channels, events);
          });
    } catch (const std::system_error& e) {
      events_.emit(NativeAudioEvent::error(fmt::format("解码线程创建失败: {}", e.what())));
      // Without a decode thread there is nothing to join, so the stream is closed here and
      // shut_down is skipped.
      stream_.reset();
      return;
    }
    last_time_update_ = Clock::now();
    loop();
    shut_down();
  }

 private:
  // What the front end was last told, which may lag behind the clock's flags; tick compares the
  // two to find changes still to be announced.
  enum class Announced { None, Playing, Paused, Ended };

  // Retry plan while the device is busy. After the first failed rebuild, tick tries up to three
  // times, each 500 ms after the previous attempt ended, and then gives up with an error.
  struct BusyRetry {
    Clock::time_point deadline;
    int retries_left = 3;
    bool resume = false;
    std::string message;
  };

  clock::SharedClock& c() { return *clock_; }
  bool load(const std::atomic<bool>& flag) const { return flag.load(std::memory_order_acquire); }
  void set(std::atomic<bool>& flag, bool value) { flag.store(value, std::memory_order_release); }
  // Generations only count up. A reader compares with the last value it saw, so several bumps
  // between two looks cause a single reaction.
  void bump(std::atomic<std::uint64_t>& generation) { generation.fetch_add(1, std::memory_order_acq_rel); }
  bool guard_passed(Clock::time_point now) const { return !last_rebuild_ || now - *last_rebuild_ >= kRebuildGuard; }

  void emit(const NativeAudioEvent& event) { events_.emit(event); }

  // Queued faults are handled before each wait, so a fault arriving during the wait is delayed by
  // one turn at most. A turn that receives a command runs no tick, so the tick counters measure
  // quiet turns rather than exact time.
  void loop() {
    while (true) {
      while (auto fault = fault_rx_.try_recv()) {
        // The failed rebuild that set busy_ has already closed the stream, so xruns still in the
        // queue come from a dead output and must not count towards another rebuild.
        if (busy_ && fault->kind == Kind::Xrun) continue;
        handle_fault(*fault);
      }
      std::optional<EngineCmd> cmd;
      switch (commands_.recv_timeout(kTurn, cmd)) {
        case channel::RecvStatus::Value:
          if (cmd->kind == EngineCmd::Kind::Stop) {
            set(c().play_requested, false);
            set(c().playing, false);
            set(c().shutdown, true);
            // Bumped after shutdown is stored, so a thread that acquires the new generation also
            // sees that it has to finish.
            bump(c().seek_generation);
            return;
          }
          handle_command(*cmd);
          break;
        case channel::RecvStatus::Timeout: tick(); break;
        case channel::RecvStatus::Disconnected: set(c().shutdown, true); return;
      }
    }
  }

  // Relies on loop having set shutdown on both of its exits, otherwise the join would not return.
  // The join cannot be left out: destroying a joinable std::thread terminates the program.
  void shut_down() {
    if (decode_.joinable()) decode_.join();
    stream_.reset();
    busy_.reset();
  }

  // Closes the output and opens a new one; the new stream is kept on success.
  std::expected<void, std::string> rebuild(bool resume) {
    // The old stream is closed before the new one is opened, so after a failure stream_ is null
    // and there is no output until a later rebuild succeeds.
    stream_.reset();
    auto rebuilt = rebuild_output_stream(*host_, clock_, producer_tx_, fault_tx_, resume);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    stream_ = std::move(*rebuilt);
    return {};
  }

  // Clearing announced_playing_ keeps the next tick from sending a paused event after the error.
  // The engine thread itself goes on taking commands.
  void fail_playback(const std::string& message) {
    set(c().play_requested, false);
    set(c().playing, false);
    set(c().flush_pending, false);
    emit(NativeAudioEvent::error(message));
    announced_playing_ = false;
    announced_ = Announced::Paused;
  }

  // Discards the queued audio and asks the decode thread to start afresh from position_us.
  void flush_and_reseek() {
    set(c().primed, false);
    c().queued_samples.store(0, std::memory_order_release);
    set(c().flush_pending, true);
    // flush_pending must be set before this bump. The render callback clears it on seeing the new
    // generation; set afterwards, it could stay true and suppress underrun reports until the next
    // flush.
    bump(c().flush_generation);
    bump(c().seek_generation);
  }

  void announce_playing() {
    emit(NativeAudioEvent::playing());
    announced_ = Announced::Playing;
    announced_playing_ = true;
  }

  void handle_command(const EngineCmd& cmd) {
    auto& k = c();
    switch (cmd.kind) {
      case EngineCmd::Kind::Play: {
        // Where playback reached the end there is nothing left to play: it reads the medium
        // again from its start, as a seek there would.
        if (at_the_end()) {
          seek_to(0);
          announced_playing_ = false;
        } else if (k.ended.exchange(false, std::memory_order_acq_rel)) {
          flush_and_reseek();
        }
        // Re-arms the one-time underrun warning, which the xrun and the underrun counters share.
        k.underrun_reported.store(false, std::memory_order_relaxed);
        // For Play, target_sec is the end of the play, not its start. It is stored before playing
        // is set, so a callback that sees the start also sees the bound.
        hold_at(cmd.target_sec);
        set(k.play_requested, true);
        // Counted in samples, not frames: 1024 are 512 stereo frames, about 11 ms at 48 kHz. With
        // less queued and primed unset, only the request stands and tick starts playback once the
        // decode thread has primed.
        if (load(k.primed) || k.queued_samples.load(std::memory_order_acquire) >= 1024) {
          set(k.playing, true);
          announce_playing();
        }
        underrun_ticks_ = 0;
        xrun_count_ = 0;
        break;
      }
      case EngineCmd::Kind::Pause: {
        set(k.play_requested, false);
        set(k.playing, false);
        // A pending retry would otherwise start playback again after the user paused.
        if (busy_) busy_->resume = false;
        // Keeping Ended lets the next Play still recognise the end and start from zero.
        if (announced_ == Announced::Ended) break;
        if (announced_playing_) {
          emit(NativeAudioEvent::paused());
          announced_playing_ = false;
        }
        announced_ = Announced::Paused;
        break;
      }
      case EngineCmd::Kind::Seek: seek_to(cmd.target_sec); break;
      case EngineCmd::Kind::SetRate: {
        // Finiteness is checked first because clamp would let NaN through. The rate is kept in
        // thousandths so that equality is exact: 1.25 becomes 1250, 5.0 is limited to 3000.
        const float r = std::isfinite(cmd.rate) ? std::clamp(cmd.rate, 0.25f, 3.0f) : 1.0f;
        const auto milli = static_cast<std::uint32_t>(std::lround(static_cast<double>(r) * 1000.0));
        if (k.rate_milli.exchange(milli, std::memory_order_acq_rel) == milli) break;
        // While playing, the decode thread hands the sound over to a stream at the new rate
        // without a gap; otherwise it starts again where the listener is.
        bump(k.tempo_generation);
        // The flush also makes the render callback take up the new rate; without one it keeps the
        // old rate until a splice hands over.
        if (!resume_flag()) flush_and_reseek();
        break;
      }
      case EngineCmd::Kind::Stop: break;
      // Moves or lifts the end of the play under way; a paused engine keeps none (its next play names its own).
      case EngineCmd::Kind::Hold:
        if (resume_flag()) hold_at(cmd.target_sec);
        break;
    }
  }

  // Zero in hold_at_us means unbounded; a zero, negative or NaN end gives that value.
  void hold_at(double end_sec) {
    c().hold_at_us.store(end_sec > 0 ? clock::SharedClock::duration_to_us(end_sec) : 0, std::memory_order_release);
  }

  // A play still waiting for audio counts as playing, so a rebuild during buffering does not lose
  // the request.
  bool resume_flag() { return load(c().playing) || load(c().play_requested); }

  // Playback stands at the end of the medium: the end was announced, or the position is at
  // the known duration (a seek there, or a pause exactly at the end).
  bool at_the_end() {
    const std::uint64_t duration = c().duration_us.load(std::memory_order_acquire);
    return announced_ == Announced::Ended ||
           (duration != 0 && c().position_us.load(std::memory_order_acquire) >= duration);
  }

  // Moves playback to `target` seconds, clamped to the medium, and tells the front end.
  void seek_to(double target) {
    auto& k = c();
    const double d = std::max(k.duration_sec(), 0.0);
    double t = target;
    // Written as a negation so that NaN goes to the start along with negative targets.
    if (!(t >= 0)) t = 0;
    if (t > d) t = d;
    const auto position = static_cast<std::uint64_t>(t * 1e6);
    // Must precede flush_and_reseek, since the decode thread restarts from this position.
    k.position_us.store(position, std::memory_order_release);
    // A seek to the held end or past it leaves the play unbounded; one before it plays up to it.
    if (position >= k.hold_at_us.load(std::memory_order_acquire)) hold_at(0);
    set(k.ended, false);
    k.underrun_reported.store(false, std::memory_order_relaxed);
    flush_and_reseek();
    // Leaving Ended matters for the next Play, which would otherwise return to zero instead of
    // starting at the target.
    if (announced_ == Announced::Ended) announced_ = load(k.playing) ? Announced::Playing : Announced::Paused;
    emit(NativeAudioEvent::seeked(t));
    // tick sends time updates only while playing, so a seek during pause has to report its
    // position itself.
    emit(NativeAudioEvent::time_update(t));
    underrun_ticks_ = 0;
    xrun_count_ = 0;
  }

  void handle_fault(const output::StreamFault& fault) {
    const auto now = host_->now();
    switch (fault.kind) {
      // These three get one immediate rebuild; if it fails, playback stops with an error and no
      // retry is planned.
      case Kind::Rerouted:
      case Kind::Invalidated:
      case Kind::DeviceUnavailable: {
        const bool resume = resume_flag();
        if (auto rebuilt = rebuild(resume); rebuilt) {
          busy_.reset();
          emit(NativeAudioEvent::device_changed(fmt::format("output rebuilt after: {}", fault.message)));
          // Lets tick announce playing again when it restarts playback on the new stream.
          if (resume) announced_playing_ = false;
        } else {
          fail_playback(fmt::format("输出设备失效且重建失败: {} ({})", rebuilt.error(), fault.message));
        }
        break;
      }
      // Unlike a lost device, a busy one may come free, so a failed rebuild is only logged here
      // and tick takes over the retries.
      case Kind::DeviceBusy: {
        const bool resume = resume_flag();
        if (auto rebuilt = rebuild(resume); rebuilt) {
          last_rebuild_ = now;
          busy_.reset();
          emit(NativeAudioEvent::device_changed(fmt::format("output rebuilt after device busy: {}", fault.message)));
          if (resume) announced_playing_ = false;
        } else {
          diagnostic(fmt::format("native_audio: device busy rebuild failed: {}", rebuilt.error()));
          // The back-off counts from the end of the failed attempt.
          busy_ = BusyRetry{host_->now() + 500ms, 3, resume, fault.message};
        }
        break;
      }
      // No rebuild is tried here: the request is dropped and the front end is told.
      case Kind::PermissionDenied:
        set(c().play_requested, false);
        set(c().playing, false);
        emit(NativeAudioEvent::error(fmt::format("音频输出权限被拒绝: {}", fault.message)));
        announced_playing_ = false;
        announced_ = Announced::Paused;
        break;
      case Kind::Xrun: handle_xrun(fault, now); break;
      case Kind::Other: diagnostic(fmt::format("native_audio: output stream error: {}", fault.message)); break;
    }
  }

  // Counts xruns that follow each other within a second; a longer gap starts again at 1. With
  // xruns 100 ms apart, the third (0.2 s after the first) is reported and the fifteenth (1.4 s)
  // triggers a rebuild, if the guard has passed.
  void handle_xrun(const output::StreamFault& fault, Clock::time_point now) {
    if (last_xrun_ && now - *last_xrun_ > 1s) {
      xrun_count_ = 1;
    } else {
      if (xrun_count_ < UINT32_MAX) ++xrun_count_;
      if (xrun_count_ >= 3 && !c().underrun_reported.exchange(true, std::memory_order_relaxed)) {
        diagnostic(fmt::format("native_audio: output xrun: {}", fault.message));
        emit(NativeAudioEvent::underrun(xrun_count_));
      }
      if (xrun_count_ >= 15 && guard_passed(now) && resume_flag() && !load(c().ended)) {
        if (auto rebuilt = rebuild(true); rebuilt) {
          last_rebuild_ = now;
          c().underrun_reported.store(false, std::memory_order_relaxed);
          emit(NativeAudioEvent::device_changed(fmt::format("output rebuilt after sustained xrun: {}", fault.message)));
          xrun_count_ = 0;
          announced_playing_ = false;
        } else {
          fail_playback(fmt::format("持续 xrun 后输出重建失败: {} ({})", rebuilt.error(), fault.message));
        }
      }
    }
    last_xrun_ = now;
  }

  void tick() {
    auto& k = c();
    // Read once so that the turn decides on one picture, as the render callback may change the
    // flags meanwhile. They are read again after a successful busy retry.
    bool playing0 = load(k.playing), requested0 = load(k.play_requested);
    const bool ended0 = load(k.ended);
    auto now = host_->now();

    if (busy_ && now >= busy_->deadline) {
      // Resumes if playback ran when the fault came or was requested since.
      const bool resume = requested0 || busy_->resume;
      auto rebuilt = rebuild(resume);
      now = host_->now();  // the next attempt is due 500 ms after this one ended
      if (rebuilt) {
        emit(NativeAudioEvent::device_changed(fmt::format("output rebuilt after device busy retry: {}", busy_->message)));
        announced_playing_ = announced_playing_ && !requested0 && !busy_->resume;
        busy_.reset();
        last_rebuild_ = now;
        playing0 = load(k.playing);
        requested0 = load(k.play_requested);
      } else if (busy_->retries_left > 1) {
        --busy_->retries_left;
        busy_->deadline = now + 500ms;
        diagnostic(fmt::format("native_audio: device busy retry failed: {}", rebuilt.error()));
      } else {
        // Copied because the reset destroys the message the error still needs.
        const std::string message = busy_->message;
        busy_.reset();
        fail_playback(fmt::format("输出设备忙且重试失败: {} ({})", rebuilt.error(), message));
      }
    }

    // Taking the flag clears it, so a turn counts once however many callbacks ran short, and one
    // clean turn ends the run.
    if (!k.underrun.exchange(false, std::memory_order_relaxed)) {
      underrun_ticks_ = 0;
    } else {
      if (underrun_ticks_ < UINT32_MAX) ++underrun_ticks_;
      if (underrun_ticks_ == 3 && !k.underrun_reported.exchange(true, std::memory_order_relaxed)) {
        diagnostic("native_audio: output underrun");
        emit(NativeAudioEvent::underrun(3));
      }
      if (underrun_ticks_ >= 15 && guard_passed(now) && !ended0 && (playing0 || requested0)) {
        if (auto rebuilt = rebuild(true); rebuilt) {
          last_rebuild_ = now;
          k.underrun_reported.store(false, std::memory_order_relaxed);
          emit(NativeAudioEvent::device_changed("output rebuilt after sustained underrun"));
          underrun_ticks_ = 0;
          announced_playing_ = false;
        } else {
          fail_playback(fmt::format("持续 underrun 后输出重建失败: {}", rebuilt.error()));
        }
      }
    }

    const std::uint64_t p = k.position_us.load(std::memory_order_acquire);
    const std::uint64_t duration = k.duration_us.load(std::memory_order_acquire);
    // A play held at its end stands still on purpose.
    const std::uint64_t hold = k.hold_at_us.load(std::memory_order_acquire);
    // The callback rounds the last frames before the hold up, so the position may stop slightly
    // past it.
    const bool holding = hold != 0 && p >= hold;
    if (playing0 && !ended0 && !holding && k.queued_samples.load(std::memory_order_acquire) > 1024) {
      // Enough audio is queued, yet the position has not moved since the last tick. After 30 such
      // turns in a row the output is taken for stuck.
      stall_ticks_ = p == last_position_ ? (stall_ticks_ < UINT32_MAX ? stall_ticks_ + 1 : stall_ticks_) : 0;
      if (stall_ticks_ >= 30 && guard_passed(now)) {
        if (auto rebuilt = rebuild(true); rebuilt) {
          last_rebuild_ = now;
          emit(NativeAudioEvent::device_changed("output rebuilt after stalled playback clock"));
          stall_ticks_ = 0;
          announced_playing_ = false;
        } else {
          fail_playback(fmt::format("播放时钟停滞后输出重建失败: {}", rebuilt.error()));
        }
      }
    } else {
      stall_ticks_ = 0;
      if (!playing0 && requested0 && load(k.primed)) {
        set(k.playing, true);
        announced_ = Announced::Playing;
        if (!announced_playing_) announce_playing();
      } else if (!playing0 && announced_playing_) {
        if (ended0) {
          emit(NativeAudioEvent::time_update(std::min(static_cast<double>(p), static_cast<double>(duration)) / 1e6));
          emit(NativeAudioEvent::ended());
          announced_ = Announced::Ended;
        } else {
          emit(NativeAudioEvent::paused());
          announced_ = Announced::Paused;
        }
        announced_playing_ = false;
      }
    }
    last_position_ = p;

    // Spaced by the real steady clock, not host_->now(). The turn that starts playback sends no
    // update, because playing0 was read before the start.
    if (playing0 && announced_ == Announced::Playing && Clock::now() - last_time_update_ >= kTurn) {
      last_time_update_ = Clock::now();
      emit(NativeAudioEvent::time_update(static_cast<double>(p) / 1e6));
    }
  }

  std::shared_ptr<host::AudioHost> host_;
  channel::Receiver<EngineCmd> commands_;
  events::EventEmitter events_;
  std::shared_ptr<clock::SharedClock> clock_;
  channel::Sender<output::StreamFault> fault_tx_;
  channel::Receiver<output::StreamFault> fault_rx_;
  channel::Sender<ring::Producer> producer_tx_;
  // Null after a failed rebuild.
  std::unique_ptr<host::OutputStream> stream_;
  std::thread decode_;

  Announced announced_ = Announced::None;
  bool announced_playing_ = false;
  std::uint32_t underrun_ticks_ = 0;
  std::uint32_t xrun_count_ = 0;
  // Both times are in the host's time, like the busy deadline, and empty until the first event.
  std::optional<Clock::time_point> last_xrun_;
  std::optional<Clock::time_point> last_rebuild_;
  std::uint32_t stall_ticks_ = 0;
  std::uint64_t last_position_ = 0;
  Clock::time_point last_time_update_;
  std::optional<BusyRetry> busy_;
};

}  // namespace

// Returns once the decode thread, if it was started, has been joined and the stream closed.
void engine_main(std::shared_ptr<host::AudioHost> host, channel::Receiver<EngineCmd> commands,
                 channel::Sender<Handshake> handshake, std::filesystem::path path, events::EventEmitter events,
                 double duration_sec) {
  thread_name::set_current("native-audio-engine");
  EngineLoop loop(std::move(host), std::move(commands), std::move(events), duration_sec);
  loop.run(std::move(handshake), path);
}

}  // namespace kerno::audio::playback::engine
