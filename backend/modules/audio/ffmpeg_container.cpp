// Playback's container reader and packet decoder over the FFmpeg libraries.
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

#include <fmt/format.h>

#include "module_parts.hpp"

namespace kerno::audio::module_api::ffmpeg {

namespace fs = std::filesystem;
using playback::decode::ReadOutcome;
using playback::decode::TrackInfo;

namespace {

// Reads one container file for playback: open_container fills it, default_track picks the audio
// stream, and packets hands out a decoder for a chosen stream. Each FfmpegPackets keeps a raw
// pointer back here and reads through this format context, so the container must outlive it. The
// read position belongs to the context, so readers made from one container share it, and a seek
// through one moves them all.
class FfmpegContainer final : public Container {
 public:
  AVFormatContext* format = nullptr;
  ~FfmpegContainer() override {
    if (format) avformat_close_input(&format);
  }
  std::expected<TrackInfo, std::string> default_track() const override;
  std::expected<std::unique_ptr<TrackPackets>, std::string> packets(int stream_index) override;
};

}  // namespace

// Any early return destroys impl, whose destructor closes whatever was opened. After a failed
// avformat_open_input the pointer is null, which is why that destructor checks it.
std::expected<std::unique_ptr<Container>, std::string> open_container(const fs::path& path) {
  quiet_library_log();
  auto impl = std::make_unique<FfmpegContainer>();
  // FFmpeg probes the content first and uses the name's extension as its hint.
  if (int rc = avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr); rc < 0)
    return std::unexpected(fmt::format("探测音频失败: {}", av_error(rc)));
  // Some formats carry few parameters in their header; this reads ahead into the packets to fill
  // in the rest, such as the sample rate that default_track checks.
  if (int rc = avformat_find_stream_info(impl->format, nullptr); rc < 0)
    return std::unexpected(fmt::format("探测音频失败: {}", av_error(rc)));
  return impl;
}

std::expected<TrackInfo, std::string> FfmpegContainer::default_track() const {
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::unexpected(std::string("音频无可用轨道"));
  const AVStream* stream = format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (!par || par->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("无法读取编解码参数"));
  if (par->sample_rate <= 0) return std::unexpected(std::string("无法读取采样率"));
  TrackInfo info;
  info.stream_index = index;
  info.sample_rate = par->sample_rate;
  info.channels = par->ch_layout.nb_channels;
  // The stream's own duration counts in its time base, so 441000 ticks of 1/44100 make 10 seconds.
  // The container's duration, the fallback, counts in AV_TIME_BASE units, so 10000000 also makes
  // 10 seconds. With neither known, duration_sec keeps its initial value.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    info.duration_sec = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    info.duration_sec = static_cast<double>(format->duration) / AV_TIME_BASE;
  return info;
}

// ---- packets and decoding ----

namespace {

// Turns packets of one stream into interleaved float samples. It owns the codec, packet, frame and
// converter but only borrows the reader. Each next call reads one packet, decodes it and lets
// convert append the result; seek moves the shared demuxer and leaves trim_before for convert to
// act on.
class FfmpegPackets final : public TrackPackets {
 public:
  FfmpegContainer* reader = nullptr;
  int stream_index = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  // The input format, channel count and rate that swr was built for; convert rebuilds it when a
  // frame differs in one of them.
  int swr_format = -1;
  int swr_channels = 0;
  int swr_rate = 0;
  // Set after a seek: leading samples before this time (seconds) are dropped.
  std::optional<double> trim_before;

  ~FfmpegPackets() override {
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  AVStream* stream() const { return reader->format->streams[stream_index]; }

  ReadOutcome next(std::vector<float>& samples, int& channels) override;
  bool rebuild_decoder() override;
  std::expected<void, std::string> seek(double seconds) override;

  // Returns an opened context that the caller must free. It leaves the codec member alone, so
  // packets can use it for the first decoder and rebuild_decoder for a replacement.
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

  // Appends the current frame to out, keeping what is already there, and returns false when
  // conversion fails. A frame dropped whole by trimming still counts as success, with out and
  // channels untouched.
  bool convert(std::vector<float>& out, int& channels) {
    const int ch = std::max(frame->ch_layout.nb_channels, 1);
    if (!swr || swr_format != frame->format || swr_channels != ch || swr_rate != frame->sample_rate) {
      swr_free(&swr);
      AVChannelLayout layout{};
      // A frame that names no channels is treated as mono, in line with ch above.
      if (frame->ch_layout.nb_channels > 0) av_channel_layout_copy(&layout, &frame->ch_layout);
      else av_channel_layout_default(&layout, 1);
      // The same rate goes in and out, so the converter changes only the sample format; the
      // fallback just gives it a valid number.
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
      swr_rate = frame->sample_rate;
    }
    std::size_t skip = 0;
    if (trim_before) {
      const std::int64_t ts = frame->best_effort_timestamp;
      if (ts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        const double start = static_cast<double>(ts) * av_q2d(stream()->time_base);
        // Samples between the frame's start and the seek target. With a target of 1.0 s and a
        // 1024-sample frame starting at 0.984375 s at 48000 Hz, lead is 750, so 750 samples go and
        // 274 stay.
        const double lead = (*trim_before - start) * frame->sample_rate;
        if (lead >= frame->nb_samples) return true;  // wholly before the target
        if (lead > 0) skip = static_cast<std::size_t>(lead);
      }
      // Reached by the first frame that extends past the target, or by one without a usable
      // timestamp, which is kept whole. Later frames are then no longer trimmed.
      trim_before.reset();
    }
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(frame->nb_samples) * ch);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + base);
    const int got = swr_convert(swr, &dst, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) {
      out.resize(base);
      return false;
    }
    // The buffer was sized for the full frame; cut it to what the converter wrote, so no zero
    // padding is left at the end.
    out.resize(base + static_cast<std::size_t>(got) * ch);
    // Trimming happens after conversion, and only past base, so samples from earlier frames stay.
    // The count is in frames, hence the factor ch.
    if (skip > 0) out.erase(out.begin() + static_cast<std::ptrdiff_t>(base),
                            out.begin() + static_cast<std::ptrdiff_t>(base + std::min<std::size_t>(skip, got) * ch));
    channels = ch;
    return true;
  }
};

}  // namespace

std::expected<std::unique_ptr<TrackPackets>, std::string> FfmpegContainer::packets(int stream_index) {
  auto impl = std::make_unique<FfmpegPackets>();
  impl->reader = this;
  impl->stream_index = stream_index;
  // The range check must come before stream(), which indexes the stream array unchecked.
  if (stream_index < 0 || stream_index >= static_cast<int>(format->nb_streams))
    return std::unexpected(std::string("音频轨道丢失"));
  if (impl->stream()->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("无法读取编解码参数"));
  auto codec = impl->build_decoder();
  if (!codec) return std::unexpected(codec.error());
  impl->codec = *codec;
  return impl;
}

// The new decoder is built before the old one is freed, so on failure the current one stays in
// place.
bool FfmpegPackets::rebuild_decoder() {
  auto built = build_decoder();
  if (!built) return false;
  avcodec_free_context(&codec);
  codec = *built;
  return true;
}

std::expected<void, std::string> FfmpegPackets::seek(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN too
  const auto ms = static_cast<std::int64_t>(seconds * 1000.0);
  AVStream* track = stream();
  // Milliseconds become stream ticks: 2500 ms in a 1/44100 time base is 110250.
  const std::int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, track->time_base);
  // BACKWARD lands at or before the target, since decoding may have to start at an earlier packet.
  // The surplus audio is what trim_before removes.
  const int rc = av_seek_frame(reader->format, stream_index, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) return std::unexpected(fmt::format("seek 失败: {}", av_error(rc)));
  // Drops frames and state buffered from the old position, which would otherwise come out ahead of
  // the new audio.
  avcodec_flush_buffers(codec);
  trim_before = static_cast<double>(ms) / 1000.0;
  return {};
}

// Handles one packet per call and appends to samples without clearing it. Packets of other streams
// are consumed and reported as OtherTrack, so the caller has to keep calling.
ReadOutcome FfmpegPackets::next(std::vector<float>& samples, int& channels) {
  FfmpegPackets& s = *this;
  const int rc = av_read_frame(s.reader->format, s.packet);
  if (rc == AVERROR_EOF) return ReadOutcome::EndOfStream;
  if (rc == AVERROR_INPUT_CHANGED) return ReadOutcome::ResetRequired;
  if (rc < 0) return ReadOutcome::ReadError;
  // Releases the packet's data on every return below, so the same AVPacket can be filled again by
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
    // Samples already appended from this packet win over the error, so good audio ahead of the
    // damage is still reported.
    if (got == AVERROR_INVALIDDATA) return samples.size() > before ? ReadOutcome::Samples : ReadOutcome::Malformed;
    if (got < 0) return ReadOutcome::DecodeError;
    const bool ok = s.convert(samples, channels);
    av_frame_unref(s.frame);
    if (!ok) return ReadOutcome::DecodeError;
  }
  // Empty is no failure: the decoder may need more input before it gives a frame, or trimming may
  // have dropped everything.
  return samples.size() > before ? ReadOutcome::Samples : ReadOutcome::Empty;
}

}  // namespace kerno::audio::module_api::ffmpeg
