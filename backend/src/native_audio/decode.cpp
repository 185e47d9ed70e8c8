/*
 * Turns an audio file into interleaved float samples and feeds them to the playback ring.
 * MediaReader opens the container through FFmpeg, PacketSource reads and decodes one packet per
 * call, and DecodeLoop maps the result to the output channel count, resamples it by linear
 * interpolation and, away from normal speed, sends it through the tempo stage before the ring. The
 * loop works with the SharedClock atomics: seek and tempo requests arrive as changed generation
 * counters, while pause, flush and shutdown are flags it polls. A PacketSource borrows its
 * MediaReader, so the reader must outlive it.
 */
#include "native_audio/decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "native_audio/tempo.hpp"
#include "project/audio_container_normalize.hpp"
#include "native_audio/tempo_processor.hpp"
#include "native_audio/types.hpp"

namespace kerno::native_audio::decode {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tempo::sanitize_pcm_sample;

namespace {

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// A file whose sizes could not be examined passes here, as does one without an overrun; open then
// leaves the verdict to FFmpeg's probe.
std::expected<void, std::string> check_riff_sizes(const fs::path& path) {
  auto overrun = project::audio_container_normalize::wav_size_overrun(path);
  if (!overrun || !*overrun) return {};
  const auto& o = **overrun;
  if (o.riff)
    return std::unexpected(
        fmt::format("malformed RIFF header: RIFF size {} runs past the file length {}", o.riff_size, o.length));
  return std::unexpected(
      fmt::format("malformed RIFF data chunk: data size {} runs past the RIFF end {}", o.data_size, o.riff_end));
}

// ---- container reader ----

struct MediaReader::Impl {
  AVFormatContext* format = nullptr;
  // avformat_open_input frees the context and nulls the pointer when it fails, so the check skips
  // the close for a file that never opened.
  ~Impl() {
    if (format) avformat_close_input(&format);
  }
};

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaReader::~MediaReader() = default;

std::expected<std::unique_ptr<MediaReader>, std::string> MediaReader::open(const fs::path& path) {
  {
    // Opened and closed again just to get the system's reason from errno, so a missing file is
    // reported as an open failure and not as a probe failure.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::unexpected(fmt::format("打开音频失败: {}", std::strerror(errno)));
    std::fclose(file);
  }
  if (auto sizes = check_riff_sizes(path); !sizes) return std::unexpected("探测音频失败: " + sizes.error());
  // Failures come back as texts; FFmpeg's own console chatter is not wanted.
  static std::once_flag quiet;
  // The log level is global to the process, so setting it once covers every reader.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto impl = std::make_unique<Impl>();
  // FFmpeg probes the content first and uses the name's extension as its hint.
  if (int rc = avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr); rc < 0)
    return std::unexpected(fmt::format("探测音频失败: {}", av_error(rc)));
  // Some formats carry incomplete codec parameters in their header; this reads ahead to fill in
  // those that default_track checks.
  if (int rc = avformat_find_stream_info(impl->format, nullptr); rc < 0)
    return std::unexpected(fmt::format("探测音频失败: {}", av_error(rc)));
  return std::unique_ptr<MediaReader>(new MediaReader(std::move(impl)));
}

// Takes the stream FFmpeg rates best and refuses one without a positive sample rate, because the
// decode loop divides that rate by the output rate to get its step.
std::expected<TrackInfo, std::string> MediaReader::default_track() const {
  const int index = av_find_best_stream(impl_->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::unexpected(std::string("音频无可用轨道"));
  const AVStream* stream = impl_->format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (!par || par->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("无法读取编解码参数"));
  if (par->sample_rate <= 0) return std::unexpected(std::string("无法读取采样率"));
  TrackInfo info;
  info.stream_index = index;
  info.sample_rate = par->sample_rate;
  info.channels = par->ch_layout.nb_channels;
  // The stream's own duration counts in its time base: 441000 ticks of 1/44100 s are 10 s. The
  // container's duration, in microseconds, is the fallback; with neither, duration_sec is not set.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    info.duration_sec = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (impl_->format->duration != AV_NOPTS_VALUE && impl_->format->duration > 0)
    info.duration_sec = static_cast<double>(impl_->format->duration) / AV_TIME_BASE;
  return info;
}

// Returns 0 for a failure as well as for an unknown or non-finite duration, so a caller cannot
// tell these apart.
double probe_duration_sec(const fs::path& path) {
  auto reader = MediaReader::open(path);
  if (!reader) return 0;
  auto track = (*reader)->default_track();
  if (!track || !track->duration_sec || !std::isfinite(*track->duration_sec)) return 0;
  return *track->duration_sec;
}

// ---- packets and decoding ----

struct PacketSource::Impl {
  MediaReader* reader = nullptr;
  int stream_index = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  // The frame format, channel count and rate that swr was built for; convert rebuilds it when one
  // of them changes.
  int swr_format = -1;
  int swr_channels = 0;
  int swr_rate = 0;
  // Set after a seek: leading samples before this time (seconds) are dropped.
  std::optional<double> trim_before;

  ~Impl() {
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  AVStream* stream() const { return reader->impl_->format->streams[stream_index]; }

  // Returns an opened context that the caller must free. It changes nothing in the Impl, so a
  // failure leaves a decoder already in use untouched.
  std::expected<AVCodecContext*, std::string> build_decoder() const {
    const AVCodecParameters* par = stream()->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return std::unexpected(fmt::format("创建解码器失败: no decoder for codec {}", avcodec_get_name(par->codec_id)));
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    if (!ctx) return std::unexpected(std::string("创建解码器失败: out of memory"));
    int rc = avcodec_parameters_to_context(ctx, par);
    // The decoder checks its own output (CRCs and bitstream consistency) where it can.
    ctx->err_recognition |= AV_EF_CRCCHECK;
    if (rc >= 0) rc = avcodec_open2(ctx, decoder, nullptr);
    if (rc < 0) {
      avcodec_free_context(&ctx);
      return std::unexpected(fmt::format("创建解码器失败: {}", av_error(rc)));
    }
    return ctx;
  }

  // Appends the current frame to out as interleaved floats at its own rate. Returns true without
  // adding anything when the frame lies wholly before the seek target, and false when the
  // converter cannot be set up or fails.
  bool convert(std::vector<float>& out, int& channels) {
    const int ch = std::max(frame->ch_layout.nb_channels, 1);
    if (!swr || swr_format != frame->format || swr_channels != ch || swr_rate != frame->sample_rate) {
      swr_free(&swr);
      AVChannelLayout layout;
      if (frame->ch_layout.nb_channels > 0) av_channel_layout_copy(&layout, &frame->ch_layout);
      else av_channel_layout_default(&layout, 1);
      const int rate = frame->sample_rate > 0 ? frame->sample_rate : 48000;
      int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                   static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
      av_channel_layout_uninit(&layout);
      if (rc < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
      }
      swr_format = frame->format;
      swr_channels = ch;
      // Keeps the frame's own rate and not the 48000 substitute, so that a frame without a rate
      // still compares equal next time and does not force a rebuild.
      swr_rate = frame->sample_rate;
    }
    std::size_t skip = 0;
    if (trim_before) {
      const std::int64_t ts = frame->best_effort_timestamp;
      if (ts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        const double start = static_cast<double>(ts) * av_q2d(stream()->time_base);
        // Samples between the frame's start and the target. With a target of 2.0 s and a
        // 1024-sample frame at 48000 Hz starting at 1.99 s, about 480 are skipped; starting at
        // 1.97 s the lead is about 1440, so the whole frame goes and trim_before stays set for the
        // next.
        const double lead = (*trim_before - start) * frame->sample_rate;
        if (lead >= frame->nb_samples) return true;  // wholly before the target
        if (lead > 0) skip = static_cast<std::size_t>(lead);
      }
      // Reached by the first frame that extends past the target, or by one without a usable
      // timestamp; the frames after it are kept whole.
      trim_before.reset();
    }
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(frame->nb_samples) * ch);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + base);
    const int got = swr_convert(swr, &dst, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) {
      // Removes the space added above, so a failure leaves the samples of earlier frames as they
      // were.
      out.resize(base);
      return false;
    }
    out.resize(base + static_cast<std::size_t>(got) * ch);
    if (skip > 0) out.erase(out.begin() + static_cast<std::ptrdiff_t>(base),
                            out.begin() + static_cast<std::ptrdiff_t>(base + std::min<std::size_t>(skip, got) * ch));
    channels = ch;
    return true;
  }
};

PacketSource::PacketSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PacketSource::~PacketSource() = default;

std::expected<std::unique_ptr<PacketSource>, std::string> PacketSource::make(MediaReader& reader, int stream_index) {
  auto impl = std::make_unique<Impl>();
  impl->reader = &reader;
  impl->stream_index = stream_index;
  // Must come before the first use of stream(), which indexes the stream array without a check.
  if (stream_index < 0 || stream_index >= static_cast<int>(reader.impl_->format->nb_streams))
    return std::unexpected(std::string("音频轨道丢失"));
  if (impl->stream()->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("无法读取编解码参数"));
  auto codec = impl->build_decoder();
  if (!codec) return std::unexpected(codec.error());
  impl->codec = *codec;
  return std::unique_ptr<PacketSource>(new PacketSource(std::move(impl)));
}

// The new decoder is built before the old one is freed, so on failure the source keeps a valid
// codec and can go on.
bool PacketSource::rebuild_decoder() {
  auto codec = impl_->build_decoder();
  if (!codec) return false;
  avcodec_free_context(&impl_->codec);
  impl_->codec = *codec;
  return true;
}

std::expected<void, std::string> PacketSource::seek(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN too
  const auto ms = static_cast<std::int64_t>(seconds * 1000.0);
  AVStream* stream = impl_->stream();
  // Time in the stream's own units: 1.2345 s becomes 1234 ms, which is 59232 ticks in a time base
  // of 1/48000.
  const std::int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
  const int rc = av_seek_frame(impl_->reader->impl_->format, impl_->stream_index, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) return std::unexpected(fmt::format("seek 失败: {}", av_error(rc)));
  // The decoder still holds state from the old position, which must not run into the audio after
  // the jump.
  avcodec_flush_buffers(impl_->codec);
  // The backward seek may land well before the target, so convert drops the samples up to this
  // time. It uses the truncated milliseconds, the same value that was sought.
  impl_->trim_before = static_cast<double>(ms) / 1000.0;
  return {};
}

std::expected<void, std::string> seek_format(PacketSource& source, double seconds) { return source.seek(seconds); }

// Reads one packet of whichever stream comes next and appends what it decodes to samples. A packet
// can yield several frames or none, which is why Empty is an outcome of its own and not an error.
ReadOutcome PacketSource::next(std::vector<float>& samples, int& channels) {
  Impl& s = *impl_;
  const int rc = av_read_frame(s.reader->impl_->format, s.packet);
  if (rc == AVERROR_EOF) return ReadOutcome::EndOfStream;
  if (rc == AVERROR_INPUT_CHANGED) return ReadOutcome::ResetRequired;
  if (rc < 0) return ReadOutcome::ReadError;
  // Releases the packet's data on every return below, so that the one AVPacket can be reused by
  // the next call.
  struct Unref {
    AVPacket* p;
    ~Unref() { av_packet_unref(p); }
  } unref{s.packet};
  if (s.packet->stream_index != s.stream_index) return ReadOutcome::OtherTrack;
  int sent = avcodec_send_packet(s.codec, s.packet);
  if (sent == AVERROR_INVALIDDATA) return ReadOutcome::Malformed;
  if (sent < 0 && sent != AVERROR(EAGAIN)) return ReadOutcome::DecodeError;
  const std::size_t before = samples.size();
  while (true) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    // Frames decoded before the bad data are still good, so they are handed out; the packet counts
    // as malformed only if it gave nothing.
    if (got == AVERROR_INVALIDDATA) return samples.size() > before ? ReadOutcome::Samples : ReadOutcome::Malformed;
    if (got < 0) return ReadOutcome::DecodeError;
    const bool ok = s.convert(samples, channels);
    av_frame_unref(s.frame);
    if (!ok) return ReadOutcome::DecodeError;
  }
  return samples.size() > before ? ReadOutcome::Samples : ReadOutcome::Empty;
}

// ---- the decode thread ----

std::uint64_t priming_threshold(std::uint32_t rate, std::uint32_t channels, std::uint64_t duration_us) {
  const std::uint64_t r = std::max<std::uint32_t>(rate, 1);
  const std::uint64_t c = std::max<std::uint32_t>(channels, 1);
  // 120 ms of audio in samples, but at least 1024: 48000 Hz stereo gives 15 * 96000 / 125 = 11520.
  const std::uint64_t base = std::max<std::uint64_t>(15 * r * c / 125, 1024);
  // A medium shorter than the base could never reach it, so its whole length becomes the
  // threshold: 50 ms at 48000 Hz stereo gives 4800. A duration of 0 gives 0 and keeps the base.
  const auto whole = static_cast<std::uint64_t>(static_cast<long double>(r * c) * duration_us / 1'000'000.0L);
  return whole >= 1 && whole < base ? whole : base;
}

void map_channels(const float* in, std::size_t count, std::size_t source_channels, std::size_t out_channels,
                  std::vector<float>& out) {
  const std::size_t s = std::max<std::size_t>(source_channels, 1);
  const std::size_t c = std::max<std::size_t>(out_channels, 1);
  for (std::size_t g = 0; g < count; g += s) {
    // The last group is short when count is not a multiple of s; the mono mix divides by n so that
    // its level stays right.
    const std::size_t n = std::min(s, count - g);
    const float* group = in + g;
    if (c == 1) {
      float sum = 0;
      for (std::size_t k = 0; k < n; ++k) sum += group[k];
      out.push_back(sanitize_pcm_sample(sum / static_cast<float>(n)));
    } else if (n == 1) {
      out.insert(out.end(), c, sanitize_pcm_sample(group[0]));
    } else {
      // Output channels beyond the source's last repeat it, so stereo to four gives L, R, R, R.
      // With fewer outputs the extra source channels are dropped, not mixed in.
      for (std::size_t j = 0; j < c; ++j) out.push_back(sanitize_pcm_sample(group[std::min(j, n - 1)]));
    }
  }
}

namespace {

// One decode thread's working state.
class DecodeLoop {
 public:
  // The initialisers run in the order the members are declared: current_rate() needs clock_, and
  // tempo_ needs out_rate_ and out_channels_, so those fields must stay declared before tempo_.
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

  // Opens the file, then repeats pass() until shutdown or a fatal read or decode error. The reader
  // and source are locals here, so source_ is valid only while this runs. Setup failures are
  // emitted as error events.
  void run(const fs::path& path, const events::EventEmitter& events) {
    auto fail = [&](const std::string& message) { events.emit(types::NativeAudioEvent::error(message)); };
    auto reader = MediaReader::open(path);
    if (!reader) return fail(reader.error());
    auto track = (*reader)->default_track();
    if (!track) return fail(track.error());
    source_rate_ = track->sample_rate;
    auto source = PacketSource::make(**reader, track->stream_index);
    if (!source) return fail(source.error());
    source_ = source->get();

    auto& c = *clock_;
    // Loaded before the position: a seek that arrives in between shows up as a changed generation,
    // and the first pass then seeks again.
    last_seek_ = c.seek_generation.load(std::memory_order_acquire);
    last_tempo_ = c.tempo_generation.load(std::memory_order_acquire);
    const double start = static_cast<double>(c.position_us.load(std::memory_order_acquire)) / 1e6;
    // A start within the first 20 ms plays from the beginning. A failed seek is not fatal;
    // decoding goes on from where the reader stands.
    if (start > 0.02) (void)seek_format(*source_, start);
    while (!finished_ && !c.shutdown.load(std::memory_order_acquire)) pass();
  }

 private:
  float current_rate() const { return static_cast<float>(clock_->rate_milli.load(std::memory_order_acquire)) / 1000.0f; }
  std::size_t pending_frames() const { return pending_.size() / out_channels_; }
  // Polled by the producing loops so that they stop writing old audio as soon as a flush or seek
  // is requested; pass() then acts on it.
  bool interrupted() const {
    return clock_->flush_pending.load(std::memory_order_acquire) ||
           clock_->seek_generation.load(std::memory_order_acquire) != last_seek_;
  }
  static void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

  // One pass of the loop; returns early where a step asks for the next pass.
  void pass() {
    auto& c = *clock_;
    // Done first so that the rest of the pass works with the current ring and its format.
    take_new_producers();
    const std::uint64_t tempo_gen = c.tempo_generation.load(std::memory_order_acquire);
    // Audio stretched for the old tempo is thrown away; pending_ is kept, because it holds audio
    // from before the tempo stage.
    if (tempo_gen != last_tempo_) {
      tempo_.clear();
      stretch_ = false;
      scratch_.clear();
      last_tempo_ = tempo_gen;
    }
    // Until the device has dropped the queued audio, position_us is still moving.
    if (c.flush_pending.load(std::memory_order_acquire)) return sleep(1ms);
    const std::uint64_t seek_gen = c.seek_generation.load(std::memory_order_acquire);
    if (seek_gen != last_seek_) {
      pending_.clear();
      tempo_.clear();
      auto sought = seek_format(*source_, static_cast<double>(c.position_us.load(std::memory_order_acquire)) / 1e6);
      stretch_ = false;
      read_pos_ = 0;
      // Recorded even when the seek failed, so that a failing seek is tried once and not on every
      // pass.
      last_seek_ = seek_gen;
      if (!sought) return sleep(5ms);
    }
    if (!c.playing.load(std::memory_order_acquire) && !c.play_requested.load(std::memory_order_acquire))
      return sleep(8ms);
    // Waits until 256 frames fit, so that the loop does not wake for a handful of samples.
    if (producer_.vacant() < 256 * out_channels_) return sleep(2ms);

    // Interpolation needs two neighbouring frames. A single leftover frame stays in pending_, and
    // the new samples go after it, so packets join without a gap.
    if (pending_frames() < 2) {
      decoded_.clear();
      int channels = 1;
      switch (source_->next(decoded_, channels)) {
        // The loop keeps running after the end: later passes come back here until the ring is
        // drained, and a seek can still restart decoding.
        case ReadOutcome::EndOfStream: end_of_stream(); return sleep(20ms);
        case ReadOutcome::ResetRequired: source_->rebuild_decoder(); return;
        case ReadOutcome::ReadError:
        case ReadOutcome::DecodeError: finished_ = true; return;
        case ReadOutcome::OtherTrack:
        case ReadOutcome::Malformed:
        case ReadOutcome::Empty: return;
        case ReadOutcome::Samples:
          map_channels(decoded_.data(), decoded_.size(), static_cast<std::size_t>(channels), out_channels_, pending_);
          break;
      }
    }

    const float rate = current_rate();
    // Rates within 0.01 of 1 skip the tempo stage, and produce_direct folds the small difference
    // into its step. Crossing that line clears the stage of audio from before the switch.
    const bool stretch = std::abs(rate - 1.0f) > 0.01f;
    if (stretch != stretch_) {
      tempo_.clear();
      stretch_ = stretch;
    }
    tempo_.set_rate(rate);
    // Source frames per output frame: 44100 Hz to 48000 Hz gives 0.91875.
    const double step = source_rate_ / out_rate_;
    if (stretch) {
      if (!(step > 0)) return sleep(5ms);
      produce_stretched(rate, step);
    } else {
      if (!(step * rate > 0)) return sleep(5ms);
      produce_direct(step * rate);
    }

    if (pending_frames() > 96'000) {
      // Cuts an oversized buffer to its newest 48,000 frames. With 100,000 pending, 52,000 go, and
      // the read position moves back by as many, stopping at 0.
      const std::size_t drop = pending_frames() - 48'000;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop * out_channels_));
      read_pos_ = std::max(read_pos_ - static_cast<double>(drop), 0.0);
    }
    // The tempo stage is nearly empty and the ring has room, so the next pass starts without a
    // sleep.
    if (stretch && tempo_.waiting() < 128 * out_channels_ && producer_.vacant() >= 256 * out_channels_) return;
    sleep(1ms);
  }

  // Switches to the newest ring sent, if there is one. The rate and channel count are read from
  // the clock after the ring arrives, so a sender must store them before sending.
  void take_new_producers() {
    bool replaced = false;
    while (auto next = producer_rx_.try_recv()) {
      producer_ = std::move(*next);
      auto& c = *clock_;
      // The counter and the primed flag described the old ring; the new one starts empty and has
      // to reach the threshold again.
      c.queued_samples.store(0, std::memory_order_release);
      c.primed.store(false, std::memory_order_release);
      out_rate_ = std::max<std::uint32_t>(c.sample_rate.load(std::memory_order_acquire), 1);
      out_channels_ = std::max<std::uint32_t>(c.channels.load(std::memory_order_acquire), 1);
      threshold_ = priming_threshold(out_rate_, out_channels_, c.duration_us.load(std::memory_order_acquire));
      tempo_ = tempo_processor::TempoProcessor(out_rate_, out_channels_, current_rate());
      frame_.resize(out_channels_);
      replaced = true;
    }
    // The new tempo stage holds nothing, so the next comparison in pass() sees stretching as a
    // fresh start.
    if (replaced) stretch_ = false;
  }

  // Interpolates the frame at the read position into frame_; false when fewer than two
  // frames remain from it (the pending buffer is then compacted).
  bool next_frame(double step) {
    const std::size_t frames = pending_frames();
    auto i = static_cast<std::size_t>(std::floor(read_pos_));
    if (i + 1 >= frames) {
      // Keeps the last frame as the left neighbour for the next packet: with 3 frames and a
      // position of 2.25, two are erased and the position becomes 0.25.
      if (i < frames) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i * out_channels_));
        read_pos_ -= static_cast<double>(i);
      } else {
        pending_.clear();
        read_pos_ = 0;
      }
      return false;
    }
    // The fraction weights the two neighbours: at position 10.25, values 0.4 and 0.8 give 0.5.
    const float f = static_cast<float>(read_pos_ - static_cast<double>(i));
    const float* a = pending_.data() + i * out_channels_;
    const float* b = a + out_channels_;
    for (std::size_t k = 0; k < out_channels_; ++k) frame_[k] = sanitize_pcm_sample(a[k] + (b[k] - a[k]) * f);
    read_pos_ += step;
    const auto consumed = static_cast<std::size_t>(std::floor(read_pos_));
    // Erasing shifts the whole vector, so used frames are removed in batches of more than 2048 and
    // not one by one.
    if (consumed > 2048 && consumed < pending_frames()) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed * out_channels_));
      read_pos_ -= static_cast<double>(consumed);
    }
    return true;
  }

  // Counts samples already pushed and sets primed once the total reaches the threshold. It does
  // not clear primed again.
  void queued(std::size_t n) {
    auto& c = *clock_;
    const std::uint64_t total = c.queued_samples.fetch_add(n, std::memory_order_acq_rel) + n;
    if (total >= threshold_) c.primed.store(true, std::memory_order_release);
  }

  // Writes whole frames only, so the channels in the ring stay aligned. It ends when the ring is
  // full, the input runs out or an interruption arrives.
  void produce_direct(double step) {
    while (producer_.vacant() >= out_channels_ && !interrupted()) {
      if (!next_frame(step)) return;
      producer_.push(frame_.data(), out_channels_);
      queued(out_channels_);
    }
  }

  void produce_stretched(float rate, double step) {
    // The factor only sizes the buffers: faster playback uses up more input for the same output.
    // Slow rates count as 1, and rates above 3 as 3.
    const double factor = std::clamp(static_cast<double>(rate), 1.0, 3.0);
    const std::size_t vacant_frames = producer_.vacant() / out_channels_;
    const auto base = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(factor * 1024)), 1024);
    // At rate 1.5 with 1000 vacant frames this is 1536 + 1500 = 3036; a mostly empty ring reaches
    // the cap of 8192.
    const std::size_t target = std::min<std::size_t>(base + static_cast<std::size_t>(std::ceil(factor * vacant_frames)), 8192);
    // Input samples per round: 3072 frames at rate 1.5, so 6144 samples in stereo.
    const std::size_t chunk =
        out_channels_ * std::min<std::size_t>(std::max<std::size_t>(static_cast<std::size_t>(std::ceil(factor * 2048)), 2048), 6144);
    while (tempo_.waiting() < target && !interrupted()) {
      scratch_.clear();
      while (scratch_.size() < chunk && next_frame(step)) scratch_.insert(scratch_.end(), frame_.begin(), frame_.end());
      // No input is left in pending_. Without this exit the loop would spin, since only pass()
      // decodes more.
      if (scratch_.empty()) break;
      tempo_.push_input(scratch_.data(), scratch_.size());
      tempo_.fill_output(target);
    }
    queue_stretched();
  }

  // Moves the tempo stage's output into the ring, as far as it has room.
  void queue_stretched() {
    while (producer_.vacant() >= out_channels_ && !interrupted() && tempo_.waiting() >= out_channels_) {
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
      // No further samples will come to lift the count to the threshold, so a short remainder is
      // marked as primed here.
      c.primed.store(true, std::memory_order_release);
      return;
    }
    c.play_requested.store(false, std::memory_order_release);
    c.playing.store(false, std::memory_order_release);
    const std::uint64_t duration = c.duration_us.load(std::memory_order_acquire);
    // Puts the position exactly on the end; a duration of 0 leaves it where it is.
    if (duration != 0) c.position_us.store(duration, std::memory_order_release);
  }

  std::shared_ptr<clock::SharedClock> clock_;
  ring::Producer producer_;
  channel::Receiver<ring::Producer> producer_rx_;
  std::size_t out_rate_;
  std::size_t out_channels_;
  tempo_processor::TempoProcessor tempo_;
  // Borrowed from run(), which owns the source.
  PacketSource* source_ = nullptr;
  double source_rate_ = 0;
  // Interleaved samples at the source rate, already mapped to out_channels_ but not yet resampled.
  std::vector<float> pending_;
  std::vector<float> decoded_;
  std::vector<float> scratch_;
  std::vector<float> frame_;
  // Position in pending_, in frames with a fraction. Whatever removes frames from the front has to
  // lower it to match.
  double read_pos_ = 0;
  bool stretch_ = false;
  bool finished_ = false;  // a read or decode error ended the stream for good
  std::uint64_t last_seek_ = 0;
  std::uint64_t last_tempo_ = 0;
  std::uint64_t threshold_ = 0;
};

}  // namespace

// Blocks the calling thread until shutdown or a fatal error; the loop takes over the ring end and
// the receiver it is given.
void decode_loop(fs::path path, std::shared_ptr<clock::SharedClock> clock, ring::Producer producer,
                 channel::Receiver<ring::Producer> producer_rx, std::uint32_t sample_rate, std::uint32_t channels,
                 events::EventEmitter events) {
  DecodeLoop loop(std::move(clock), std::move(producer), std::move(producer_rx), sample_rate, channels);
  loop.run(path, events);
}

}  // namespace kerno::native_audio::decode
