/*
 * Turns an audio file into interleaved samples at the device's rate and channel count and writes
 * them to the playback ring. The reader checks the file and hands out packets; the decode thread
 * maps their channels, resamples by interpolation and, away from normal speed, sends them through
 * the tempo stage. It runs in short passes steered by the shared clock: a changed generation
 * number tells it of a seek or a new rate, and flags tell it to wait or end. A seek starts the
 * stream afresh, whereas a rate change appends a new stream behind the queued audio. New ring
 * producers arrive over a channel and are taken at the start of a pass.
 */
#include "audio/playback/decode.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "audio/container_repair.hpp"
#include "audio/module_api.hpp"
#include "audio/playback/tempo.hpp"
#include "audio/playback/tempo_processor.hpp"
#include "audio/playback/types.hpp"

namespace kerno::audio::playback::decode {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tempo::sanitize_pcm_sample;

std::expected<void, std::string> check_riff_sizes(const fs::path& path) {
  auto overrun = container_repair::wav_size_overrun(path);
  // A check that fails and one that finds nothing both let the file through, so the container
  // reader decides about it.
  if (!overrun || !*overrun) return {};
  const auto& o = **overrun;
  // Two separate limits: the RIFF size against the real file length, and the data chunk against
  // the end the RIFF header declares.
  if (o.riff)
    return std::unexpected(
        fmt::format("malformed RIFF header: RIFF size {} runs past the file length {}", o.riff_size, o.length));
  return std::unexpected(
      fmt::format("malformed RIFF data chunk: data size {} runs past the RIFF end {}", o.data_size, o.riff_end));
}

// ---- container reader (the audio module decodes) ----

struct MediaReader::Impl {
  std::unique_ptr<module_api::Container> container;
};

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique pointer's deleter needs the complete Impl.
MediaReader::~MediaReader() = default;

std::expected<std::unique_ptr<MediaReader>, std::string> MediaReader::open(const fs::path& path) {
  {
    // Opened and closed just to get the system's own reason, such as a missing file, before the
    // other checks give a less direct one.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::unexpected(fmt::format("打开音频失败: {}", std::strerror(errno)));
    std::fclose(file);
  }
  if (auto sizes = check_riff_sizes(path); !sizes) return std::unexpected("探测音频失败: " + sizes.error());
  // Null when the audio module is not available; the error then carries the module's explanation.
  const module_api::Api* audio = module_api::api();
  if (!audio) return std::unexpected("打开音频失败: " + module_api::unavailable_text());
  auto container = audio->open_container(path);
  if (!container) return std::unexpected(container.error());
  return std::unique_ptr<MediaReader>(new MediaReader(std::make_unique<Impl>(Impl{std::move(*container)})));
}

std::expected<TrackInfo, std::string> MediaReader::default_track() const { return impl_->container->default_track(); }

// Returns 0 for unknown: a file that does not open, no track, or a duration that is missing or not
// finite.
double probe_duration_sec(const fs::path& path) {
  auto reader = MediaReader::open(path);
  if (!reader) return 0;
  auto track = (*reader)->default_track();
  if (!track || !track->duration_sec || !std::isfinite(*track->duration_sec)) return 0;
  return *track->duration_sec;
}

// ---- packets and decoding ----

struct PacketSource::Impl {
  std::unique_ptr<module_api::TrackPackets> packets;
};

PacketSource::PacketSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PacketSource::~PacketSource() = default;

std::expected<std::unique_ptr<PacketSource>, std::string> PacketSource::make(MediaReader& reader, int stream_index) {
  auto packets = reader.impl_->container->packets(stream_index);
  if (!packets) return std::unexpected(packets.error());
  return std::unique_ptr<PacketSource>(new PacketSource(std::make_unique<Impl>(Impl{std::move(*packets)})));
}

bool PacketSource::rebuild_decoder() { return impl_->packets->rebuild_decoder(); }

std::expected<void, std::string> PacketSource::seek(double seconds) { return impl_->packets->seek(seconds); }

std::expected<void, std::string> seek_format(PacketSource& source, double seconds) { return source.seek(seconds); }

ReadOutcome PacketSource::next(std::vector<float>& samples, int& channels) { return impl_->packets->next(samples, channels); }

// ---- the decode thread ----

std::uint64_t priming_threshold(std::uint32_t rate, std::uint32_t channels, std::uint64_t duration_us) {
  // A rate or channel count of 0 is raised to 1, so the threshold stays meaningful before a device
  // is known.
  const std::uint64_t r = std::max<std::uint32_t>(rate, 1);
  const std::uint64_t c = std::max<std::uint32_t>(channels, 1);
  // Counts samples, not frames, and comes to 0.12 s of audio: 48,000 Hz in stereo gives 11,520.
  // Low rates are held at 1,024 or more.
  const std::uint64_t base = std::max<std::uint64_t>(15 * r * c / 125, 1024);
  const auto whole = static_cast<std::uint64_t>(static_cast<long double>(r * c) * duration_us / 1'000'000.0L);
  // A medium shorter than the base would never reach it, so its whole length is used: 50 ms of
  // stereo at 48,000 Hz gives 4,800. An unknown duration of 0 keeps the base.
  return whole >= 1 && whole < base ? whole : base;
}

// Appends to `out` and leaves what is there. The input is interleaved.
void map_channels(const float* in, std::size_t count, std::size_t source_channels, std::size_t out_channels,
                  std::vector<float>& out) {
  const std::size_t s = std::max<std::size_t>(source_channels, 1);
  const std::size_t c = std::max<std::size_t>(out_channels, 1);
  for (std::size_t g = 0; g < count; g += s) {
    // The last group can be short when `count` is no multiple of the channels; it is then treated
    // as having fewer channels.
    const std::size_t n = std::min(s, count - g);
    const float* group = in + g;
    if (c == 1) {
      // Mono output is the average, not the sum, so it gets no louder than its sources: 0.2 and
      // 0.4 give 0.3.
      float sum = 0;
      for (std::size_t k = 0; k < n; ++k) sum += group[k];
      out.push_back(sanitize_pcm_sample(sum / static_cast<float>(n)));
    } else if (n == 1) {
      out.insert(out.end(), c, sanitize_pcm_sample(group[0]));
    } else {
      // Extra source channels are dropped and missing ones repeat the last: six into two keeps the
      // first two, two into four gives left, right, right, right.
      for (std::size_t j = 0; j < c; ++j) out.push_back(sanitize_pcm_sample(group[std::min(j, n - 1)]));
    }
  }
}

namespace {

// One decode thread's working state.
class DecodeLoop {
 public:
  // tempo_ is built from out_rate_, out_channels_ and the clock's rate, so those members must stay
  // declared before it.
  DecodeLoop(std::shared_ptr<clock::SharedClock> clock, ring::Producer producer,
             channel::Receiver<ring::Producer> producer_rx, std::uint32_t rate, std::uint32_t channels)
      : clock_(std::move(clock)),
        producer_(std::move(producer)),
        producer_rx_(std::move(producer_rx)),
        out_rate_(std::max<std::uint32_t>(rate, 1)),
        out_channels_(std::max<std::uint32_t>(channels, 1)),
        tempo_(out_rate_, out_channels_, current_rate()) {
    threshold_ = priming_threshold(out_rate_, out_channels_, clock_->duration_us.load(std::memory_order_acquire));
    scratch_.reserve(2048);
    frame_.resize(out_channels_);
  }

  void run(const fs::path& path, const events::EventEmitter& events) {
    // Errors before the loop are reported as one event, and the thread then ends.
    auto fail = [&](const std::string& message) { events.emit(types::NativeAudioEvent::error(message)); };
    auto reader = MediaReader::open(path);
    if (!reader) return fail(reader.error());
    auto track = (*reader)->default_track();
    if (!track) return fail(track.error());
    source_rate_ = track->sample_rate;
    auto source = PacketSource::make(**reader, track->stream_index);
    if (!source) return fail(source.error());
    // Borrowed from the local `source`, so it is valid only while run() is active. The reader is
    // declared earlier and therefore outlives the source.
    source_ = source->get();

    auto& c = *clock_;
    // The generations are read before the position: a seek arriving in between leaves a newer
    // number behind, and the first pass handles it.
    last_seek_ = c.seek_generation.load(std::memory_order_acquire);
    last_tempo_ = c.tempo_generation.load(std::memory_order_acquire);
    rate_ = current_rate();
    const double start = static_cast<double>(c.position_us.load(std::memory_order_acquire)) / 1e6;
    // A start within the first 20 ms is not worth a seek.
    if (start > 0.02) (void)seek_format(*source_, start);
    begin_stream(start * 1e6);
    while (!finished_ && !c.shutdown.load(std::memory_order_acquire)) pass();
  }

 private:
  float current_rate() const { return static_cast<float>(clock_->rate_milli.load(std::memory_order_acquire)) / 1000.0f; }
  std::size_t pending_frames() const { return pending_.size() / out_channels_; }
  // Asked inside the writing loops, so that they stop within a frame and put little audio from the
  // old position into the ring.
  bool interrupted() const {
    return clock_->flush_pending.load(std::memory_order_acquire) ||
           clock_->seek_generation.load(std::memory_order_acquire) != last_seek_;
  }
  static void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

  // Samples that may be written now. Half the ring stays free for the stream a rate change
  // hands over to, which is written after the old stream's read-ahead.
  std::size_t room() const {
    // With a capacity of 48,000 and 30,000 vacant, 24,000 are held back and 6,000 may be written;
    // once a splice is posted all 30,000 may. The comparison keeps the unsigned subtraction from
    // wrapping.
    const std::size_t vacant = producer_.vacant();
    const std::size_t reserve = producer_.splice_posted() ? 0 : producer_.capacity() / 2;
    return vacant > reserve ? vacant - reserve : 0;
  }

  // The stream written from here on plays the medium from `start_us` at rate_.
  void begin_stream(double start_us) {
    // Call it before the first sample of the new stream is pushed, since the write position is
    // taken as its origin.
    stream_start_ = producer_.write_position();
    stream_start_us_ = start_us;
  }

  // Where in the medium the audio at ring position `at` of the current stream plays.
  double medium_us_at(std::uint64_t at) const {
    // Both positions become doubles before the subtraction, so a place ahead of the stream's start
    // gives a negative number, which the next line raises to 0. For stereo at 48,000 Hz and rate
    // 1.5, 96,000 samples are 1 s of output and 1.5 s of the medium.
    const double frames = (static_cast<double>(at) - static_cast<double>(stream_start_)) / out_channels_;
    return stream_start_us_ + std::max(frames, 0.0) / out_rate_ * rate_ * 1e6;
  }

  // A new rate while playing: the queued audio plays on while a stream at the new rate is
  // decoded afresh from where the listener is, written after it, and the render callback
  // crossfades into it (the splice). Nothing is flushed.
  void change_rate(std::uint64_t generation) {
    auto& c = *clock_;
    // Read first and sent with the splice, which thus names the flush state it was made under.
    const std::uint64_t flush = c.flush_generation.load(std::memory_order_acquire);
    // Noted before the rate is read: a change arriving in between raises the generation again and
    // leads to another call.
    last_tempo_ = generation;
    const std::uint32_t rate_milli = c.rate_milli.load(std::memory_order_acquire);
    const float rate = static_cast<float>(rate_milli) / 1000.0f;
    // The rate may have gone away and come back before this thread looked; no splice is needed
    // then.
    if (rate == rate_) return;
    // The cut is where the device reads now, the resume point where the queued audio ends and the
    // new stream will begin.
    const std::uint64_t cut = producer_.read_position();
    const std::uint64_t resume = producer_.write_position();
    // Must be worked out before rate_ and the stream's start change, because it converts with the
    // old stream's values.
    const double start_us = medium_us_at(cut);
    rate_ = rate;
    // The old stream may already have reached the end of the file, while decoding now starts again
    // further back.
    c.ended.store(false, std::memory_order_release);
    // Drops what was decoded but not yet written. The ring keeps its samples.
    pending_.clear();
    tempo_.clear();
    scratch_.clear();
    stretch_ = false;
    read_pos_ = 0;
    (void)seek_format(*source_, start_us / 1e6);
    // Posted before any new sample is written. From here room() also opens the reserved half of
    // the ring.
    producer_.post_splice(ring::Splice{.cut_at = cut,
                                       .resume_at = resume,
                                       .start_us = static_cast<std::uint64_t>(start_us),
                                       .rate_milli = rate_milli,
                                       .flush_generation = flush});
    begin_stream(start_us);
  }

  // One pass of the loop; returns early where a step asks for the next pass.
  void pass() {
    auto& c = *clock_;
    // Comes first, so that the steps below measure room in the ring now in use.
    take_new_producers();
    // Until the device has dropped the queued audio, position_us is still moving.
    if (c.flush_pending.load(std::memory_order_acquire)) return sleep(1ms);
    const std::uint64_t tempo_gen = c.tempo_generation.load(std::memory_order_acquire);
    const std::uint64_t seek_gen = c.seek_generation.load(std::memory_order_acquire);
    if (seek_gen != last_seek_) {
      // Decoding starts afresh, at the rate of now.
      last_tempo_ = tempo_gen;
      // A seek takes in a pending rate change as well. The rate is read after the generation, so a
      // still later change shows up in the next pass.
      rate_ = current_rate();
      pending_.clear();
      tempo_.clear();
      scratch_.clear();
      const auto position = static_cast<double>(c.position_us.load(std::memory_order_acquire));
      auto sought = seek_format(*source_, position / 1e6);
      begin_stream(position);
      stretch_ = false;
      read_pos_ = 0;
      // Noted even when the seek failed, so one request is tried once and not in every pass.
      last_seek_ = seek_gen;
      if (!sought) return sleep(5ms);
    } else if (tempo_gen != last_tempo_ && !producer_.splice_posted()) {
      // While an earlier splice is still posted this is not reached and last_tempo_ stays behind,
      // so the change is picked up in a later pass.
      change_rate(tempo_gen);
    }
    // Comes after the seek handling, so seeks work while paused. A requested play also decodes,
    // because the ring has to fill before playback can begin.
    if (!c.playing.load(std::memory_order_acquire) && !c.play_requested.load(std::memory_order_acquire))
      return sleep(8ms);
    // Waits for space for 256 frames instead of waking for each few the device takes.
    if (room() < 256 * out_channels_) return sleep(2ms);

    // Interpolation needs two neighbouring frames, so a new packet is read only when fewer are
    // left.
    if (pending_frames() < 2) {
      decoded_.clear();
      int channels = 1;
      switch (source_->next(decoded_, channels)) {
        // The thread stays alive after the end, so a later seek can start decoding again.
        case ReadOutcome::EndOfStream: end_of_stream(); return sleep(20ms);
        case ReadOutcome::ResetRequired: source_->rebuild_decoder(); return;
        case ReadOutcome::ReadError:
        case ReadOutcome::DecodeError: finished_ = true; return;
        // These carry no samples for this stream; the next pass goes straight on to the next
        // packet.
        case ReadOutcome::OtherTrack:
        case ReadOutcome::Malformed:
        case ReadOutcome::Empty: return;
        case ReadOutcome::Samples:
          map_channels(decoded_.data(), decoded_.size(), static_cast<std::size_t>(channels), out_channels_, pending_);
          break;
      }
    }

    const float rate = rate_;
    // Rates within 0.01 of normal, such as 1.005, go through plain resampling; 1.25 goes through
    // the tempo stage.
    const bool stretch = std::abs(rate - 1.0f) > 0.01f;
    if (stretch != stretch_) {
      // Clears leftovers of the earlier mode, which would otherwise sound later in the wrong
      // place.
      tempo_.clear();
      stretch_ = stretch;
    }
    tempo_.set_rate(rate);
    // Source frames per output frame: 44,100 Hz to 48,000 Hz gives 0.91875.
    const double step = source_rate_ / out_rate_;
    if (stretch) {
      // Written as a negation so that NaN is caught too. With a step of 0 the read position would
      // not move.
      if (!(step > 0)) return sleep(5ms);
      produce_stretched(rate, step);
    } else {
      if (!(step * rate > 0)) return sleep(5ms);
      produce_direct(step * rate);
    }

    // Limits memory by dropping the oldest frames: at 100,000 pending, 52,000 go and 48,000 stay.
    // The read position moves back by the same number, but not below 0.
    if (pending_frames() > 96'000) {
      const std::size_t drop = pending_frames() - 48'000;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop * out_channels_));
      read_pos_ = std::max(read_pos_ - static_cast<double>(drop), 0.0);
    }
    // The tempo stage is nearly empty and the ring has space, so the next pass follows without a
    // pause.
    if (stretch && tempo_.waiting() < 128 * out_channels_ && room() >= 256 * out_channels_) return;
    sleep(1ms);
  }

  void take_new_producers() {
    bool replaced = false;
    // Empties the channel, so after several device changes the last producer is the one kept.
    while (auto next = producer_rx_.try_recv()) {
      producer_ = std::move(*next);
      auto& c = *clock_;
      // The counts belonged to the old ring; the new one has to reach its threshold before it is
      // primed.
      c.queued_samples.store(0, std::memory_order_release);
      c.primed.store(false, std::memory_order_release);
      // Taken from the clock, not from the message, so the sender must store the new rate and
      // channels before it sends the producer.
      out_rate_ = std::max<std::uint32_t>(c.sample_rate.load(std::memory_order_acquire), 1);
      out_channels_ = std::max<std::uint32_t>(c.channels.load(std::memory_order_acquire), 1);
      threshold_ = priming_threshold(out_rate_, out_channels_, c.duration_us.load(std::memory_order_acquire));
      tempo_ = tempo_processor::TempoProcessor(out_rate_, out_channels_, rate_);
      frame_.resize(out_channels_);
      replaced = true;
    }
    // If stretching is still wanted, the next comparison in pass() sees a change and sets the mode
    // up again.
    if (replaced) stretch_ = false;
  }

  // Interpolates the frame at the read position into frame_; false when fewer than two
  // frames remain from it (the pending buffer is then compacted).
  bool next_frame(double step) {
    const std::size_t frames = pending_frames();
    auto i = static_cast<std::size_t>(std::floor(read_pos_));
    // Frames i and i + 1 are both needed. With 1,000 frames and a position of 999.25, the first
    // 999 are removed, the last stays to be joined with the next packet, and the position becomes
    // 0.25.
    if (i + 1 >= frames) {
      if (i < frames) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i * out_channels_));
        read_pos_ -= static_cast<double>(i);
      } else {
        // A large step has carried the position past the last frame, so nothing is left to keep.
        pending_.clear();
        read_pos_ = 0;
      }
      return false;
    }
    const float f = static_cast<float>(read_pos_ - static_cast<double>(i));
    const float* a = pending_.data() + i * out_channels_;
    const float* b = a + out_channels_;
    // Linear interpolation: between 0.2 and 0.6 at a fraction of 0.25 the result is 0.3.
    for (std::size_t k = 0; k < out_channels_; ++k) frame_[k] = sanitize_pcm_sample(a[k] + (b[k] - a[k]) * f);
    read_pos_ += step;
    const auto consumed = static_cast<std::size_t>(std::floor(read_pos_));
    // Erasing moves the rest of the buffer, so it is done once per 2,048 or so frames and not for
    // each one.
    if (consumed > 2048 && consumed < pending_frames()) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed * out_channels_));
      read_pos_ -= static_cast<double>(consumed);
    }
    return true;
  }

  void queued(std::size_t n) {
    auto& c = *clock_;
    // fetch_add returns the value before the addition, so `n` is added again to compare the new
    // total.
    const std::uint64_t total = c.queued_samples.fetch_add(n, std::memory_order_acq_rel) + n;
    if (total >= threshold_) c.primed.store(true, std::memory_order_release);
  }

  // Here `step` already includes the playback rate. Whole frames are written, so the channels stay
  // aligned in the ring.
  void produce_direct(double step) {
    while (room() >= out_channels_ && !interrupted()) {
      if (!next_frame(step)) return;
      producer_.push(frame_.data(), out_channels_);
      queued(out_channels_);
    }
  }

  // Here `step` only converts the sample rate; the speed change is left to the tempo stage, which
  // keeps it from being applied twice.
  void produce_stretched(float rate, double step) {
    // Faster playback uses up more input per output, so the amounts grow with the rate; slower
    // rates use a factor of 1.
    const double factor = std::clamp(static_cast<double>(rate), 1.0, 3.0);
    const std::size_t vacant_frames = room() / out_channels_;
    const auto base = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(factor * 1024)), 1024);
    // At rate 1.5 with 2,000 free frames this is 1,536 + 3,000 = 4,536; the cap of 8,192 limits
    // how far the stage runs ahead.
    const std::size_t target = std::min<std::size_t>(base + static_cast<std::size_t>(std::ceil(factor * vacant_frames)), 8192);
    // Input samples per round: 3,072 frames at rate 1.5, which is 6,144 samples in stereo.
    const std::size_t chunk =
        out_channels_ * std::min<std::size_t>(std::max<std::size_t>(static_cast<std::size_t>(std::ceil(factor * 2048)), 2048), 6144);
    while (tempo_.waiting() < target && !interrupted()) {
      scratch_.clear();
      while (scratch_.size() < chunk && next_frame(step)) scratch_.insert(scratch_.end(), frame_.begin(), frame_.end());
      // The pending frames are used up; the next pass decodes more.
      if (scratch_.empty()) break;
      tempo_.push_input(scratch_.data(), scratch_.size());
      tempo_.fill_output(target);
    }
    // Runs even when no input was added, since the stage may still hold output from earlier
    // passes.
    queue_stretched();
  }

  // Moves the tempo stage's output into the ring, as far as it has room.
  void queue_stretched() {
    while (room() >= out_channels_ && !interrupted() && tempo_.waiting() >= out_channels_) {
      for (std::size_t k = 0; k < out_channels_; ++k) frame_[k] = tempo_.take();
      producer_.push(frame_.data(), out_channels_);
      queued(out_channels_);
    }
  }

  // The reader has no more packets. The tempo stage hands out the audio it still holds, so the
  // stretched stream is as long as the medium at its rate. Audio still in the ring is played to
  // its end (the render callback stops at the duration); once the ring and the tempo stage are
  // drained playback stops at the end. The ring itself tells: queued_samples can run a few
  // samples high when the device takes a frame between its write and its count.
  void end_of_stream() {
    auto& c = *clock_;
    c.ended.store(true, std::memory_order_release);
    if (stretch_) {
      tempo_.finish();
      queue_stretched();
    }
    if (!producer_.drained() || (stretch_ && tempo_.waiting() > 0)) {
      // A remainder smaller than the threshold would not prime by itself and would then never be
      // played.
      c.primed.store(true, std::memory_order_release);
      return;
    }
    c.play_requested.store(false, std::memory_order_release);
    c.playing.store(false, std::memory_order_release);
    const std::uint64_t duration = c.duration_us.load(std::memory_order_acquire);
    // Puts the clock exactly on the end. With an unknown duration the last position reached stays.
    if (duration != 0) c.position_us.store(duration, std::memory_order_release);
  }

  std::shared_ptr<clock::SharedClock> clock_;
  ring::Producer producer_;
  channel::Receiver<ring::Producer> producer_rx_;
  std::size_t out_rate_;
  std::size_t out_channels_;
  tempo_processor::TempoProcessor tempo_;
  PacketSource* source_ = nullptr;
  double source_rate_ = 0;
  // Interleaved frames at the source's rate, already in the output's channel count.
  std::vector<float> pending_;
  // One packet as decoded, still in the source's channels.
  std::vector<float> decoded_;
  // Resampled input on its way to the tempo stage.
  std::vector<float> scratch_;
  std::vector<float> frame_;
  // A fractional frame index into pending_; whatever erases from the front of that buffer must
  // lower it by as many frames.
  double read_pos_ = 0;
  // The rate the stream is made at; a new one comes in through a seek or a splice.
  float rate_ = 1;
  // The ring position where the current stream began, and where in the medium it began.
  std::uint64_t stream_start_ = 0;
  double stream_start_us_ = 0;
  bool stretch_ = false;
  bool finished_ = false;  // a read or decode error ended the stream for good
  // The generations already handled; a differing number in the clock means new work.
  std::uint64_t last_seek_ = 0;
  std::uint64_t last_tempo_ = 0;
  // In samples over all channels, like queued_samples.
  std::uint64_t threshold_ = 0;
};

}  // namespace

// Takes its arguments by value, so the thread owns them. On return the loop object is destroyed
// and with it the receiver, after which sending a new producer fails.
void decode_loop(fs::path path, std::shared_ptr<clock::SharedClock> clock, ring::Producer producer,
                 channel::Receiver<ring::Producer> producer_rx, std::uint32_t sample_rate, std::uint32_t channels,
                 events::EventEmitter events) {
  DecodeLoop loop(std::move(clock), std::move(producer), std::move(producer_rx), sample_rate, channels);
  loop.run(path, events);
}

}  // namespace kerno::audio::playback::decode
