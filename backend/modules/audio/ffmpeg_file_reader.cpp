// The whole-file reader over the FFmpeg libraries: open, probe the container, take the default
// audio track and decode it to interleaved f32 blocks.
#include "module_parts.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace kerno::audio::module_api::ffmpeg {

using reader::DecodeFailure;
using reader::OpenFailure;

namespace fs = std::filesystem;

namespace {

constexpr int kReadBuffer = 65'536;

// FFmpeg's read callback over the descriptor. End of file must be reported as AVERROR_EOF rather
// than 0, and a read interrupted by a signal is simply tried again.
int read_fd(void* opaque, std::uint8_t* buf, int size) {
  int fd = *static_cast<int*>(opaque);
  for (;;) {
    ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  // AVSEEK_SIZE asks for the total size and must not move the position, so it is answered from
  // fstat.
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  // AVSEEK_FORCE is an FFmpeg flag that lseek does not know, so it is masked off and only the
  // SEEK_ value remains.
  off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

struct FormatCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
// Frees the buffer through the context, not through the pointer first allocated, because FFmpeg
// may have replaced the buffer meanwhile. avio_context_free does not free it.
struct IoCloser {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct SwrCloser {
  void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Decodes a whole file through its own descriptor. open_file_reader fills the members in stages,
// so the object can be destroyed half built; the query methods and decode_all need format and
// stream set, which holds for each reader it returns. FFmpeg pulls bytes through read_fd and
// seek_fd, and decode_all passes the decoded blocks to the sink.
class FfmpegFileReader final : public FileReader {
 public:
  int fd = -1;
  std::int64_t file_size = 0;
  std::unique_ptr<AVIOContext, IoCloser> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  std::unique_ptr<SwrContext, SwrCloser> swr;
  // The input format and channel count that swr was built for.
  int swr_format = -1;
  int swr_channels = 0;
  int stream = -1;
  // Scratch space for to_interleaved, reused from frame to frame.
  std::vector<float> interleaved;

  // The format context reads through io, and io through fd, so they go in that order. Member
  // destructors run only after this body, so without the explicit resets the descriptor would be
  // closed first.
  ~FfmpegFileReader() override {
    codec.reset();
    format.reset();
    io.reset();
    if (fd >= 0) ::close(fd);
  }

  std::uint32_t sample_rate() const override;
  std::optional<std::uint64_t> declared_frames() const override;
  bool index_points_past_end() const override;
  std::expected<void, DecodeFailure> decode_all(const reader::BlockSink& sink) override;

  AVStream* track() const { return format->streams[stream]; }

  // Interleaved f32 samples of one decoded frame; null when the conversion failed.
  const float* to_interleaved(const AVFrame* frame, int channels) {
    // These samples already lie in the wanted order, as a single plane is the same as interleaved
    // mono. The pointer leads into the frame itself and dies with av_frame_unref; the other paths
    // return the scratch buffer, valid until the next call.
    if (frame->format == AV_SAMPLE_FMT_FLT || (frame->format == AV_SAMPLE_FMT_FLTP && channels == 1))
      return reinterpret_cast<const float*>(frame->extended_data[0]);
    const std::size_t count = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels);
    interleaved.resize(count);
    if (frame->format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < channels; ++c) {
        const auto* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
        // Sample i of channel c goes to i * channels + c: in stereo, sample 3 of the right channel
        // lands at index 7.
        for (int i = 0; i < frame->nb_samples; ++i) interleaved[static_cast<std::size_t>(i) * channels + c] = plane[i];
      }
      return interleaved.data();
    }
    // Other sample formats go through a converter, kept until the format or channel count changes.
    // Input and output rates are equal, so nothing is resampled.
    if (!swr || swr_format != frame->format || swr_channels != channels) {
      SwrContext* ctx = nullptr;
      auto* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
      int rc = swr_alloc_set_opts2(&ctx, layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, layout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      if (rc < 0 || swr_init(ctx) < 0) {
        swr_free(&ctx);
        return nullptr;
      }
      swr.reset(ctx);
      swr_format = frame->format;
      swr_channels = channels;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(interleaved.data());
    int made = swr_convert(swr.get(), &out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                           frame->nb_samples);
    if (made < 0) return nullptr;
    interleaved.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(channels));
    return interleaved.data();
  }
};

}  // namespace

// Opens in stages, and the failure kind tells which one stopped: Open for the file itself, Probe
// for FFmpeg's setup and parsing, then the kinds for a missing or unusable audio track. Early
// returns rely on impl's destructor to release what has been made so far.
std::expected<std::unique_ptr<FileReader>, OpenFailure> open_file_reader(const fs::path& path) {
  using enum OpenFailure::Kind;
  quiet_library_log();
  auto impl = std::make_unique<FfmpegFileReader>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return std::unexpected(OpenFailure{Open, std::strerror(errno)});
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0) return std::unexpected(OpenFailure{Open, std::strerror(errno)});
  // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(OpenFailure{Open, std::strerror(EISDIR)});
  impl->file_size = st.st_size;

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  if (!buffer) return std::unexpected(OpenFailure{Probe, av_error(AVERROR(ENOMEM))});
  // The callbacks get the address of impl's fd. The object lives on the heap, so that address
  // still holds after the unique_ptr is moved to the caller.
  impl->io.reset(avio_alloc_context(buffer, kReadBuffer, 0, &impl->fd, read_fd, nullptr, seek_fd));
  if (!impl->io) {
    // Without a context nothing has taken over the buffer, so it is freed by hand.
    av_free(buffer);
    return std::unexpected(OpenFailure{Probe, av_error(AVERROR(ENOMEM))});
  }
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return std::unexpected(OpenFailure{Probe, av_error(AVERROR(ENOMEM))});
  ctx->pb = impl->io.get();
  // Marks pb as the caller's, so closing the format context leaves it for IoCloser.
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The file name is only the prober's extension hint; bytes come through the buffer above.
  if (int rc = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr); rc < 0)
    return std::unexpected(OpenFailure{Probe, av_error(rc)});
  // Ownership is taken only after success: when avformat_open_input fails it frees the context
  // itself, and a unique_ptr holding it would free it twice.
  impl->format.reset(ctx);
  if (int rc = avformat_find_stream_info(ctx, nullptr); rc < 0)
    return std::unexpected(OpenFailure{Probe, av_error(rc)});

  impl->stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (impl->stream < 0) {
    // Streams without audio among them give NotAudio; a container with no streams gives NoTrack.
    bool any = ctx->nb_streams > 0;
    return std::unexpected(OpenFailure{any ? NotAudio : NoTrack, {}});
  }
  const AVCodecParameters* par = impl->track()->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(OpenFailure{NotAudio, {}});
  // declared_frames builds a 1/rate time base from this value, so zero must not get through.
  if (par->sample_rate <= 0) return std::unexpected(OpenFailure{NoSampleRate, {}});
  return impl;
}

std::uint32_t FfmpegFileReader::sample_rate() const {
  return static_cast<std::uint32_t>(track()->codecpar->sample_rate);
}

// Converts the stream's duration to sample frames: 2500 ticks of 1/1000 at 48000 Hz make 120000.
// Missing or non-positive durations give no value.
std::optional<std::uint64_t> FfmpegFileReader::declared_frames() const {
  const AVStream* st = track();
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return std::nullopt;
  // A duration worked out from the bit rate is an estimate, so it is not passed on as a declared
  // length.
  if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
  std::int64_t frames = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(sample_rate())});
  if (frames <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(frames);
}

// Tells whether an MP4 or MOV index refers to bytes the file does not have. An entry at 900000
// with size 4000 ends at 904000, past the end of a 902000-byte file.
bool FfmpegFileReader::index_points_past_end() const {
  const AVFormatContext* ctx = format.get();
  std::string_view name = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
  if (name.find("mp4") == std::string_view::npos && name.find("mov") == std::string_view::npos) return false;
  AVStream* st = track();
  int entries = avformat_index_get_entries_count(st);
  // Walks back only over entries that cannot be fetched; the last available one decides.
  for (int i = entries - 1; i >= 0; --i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e) continue;
    if (e->pos + e->size > file_size) return true;
    break;
  }
  return false;
}

// Runs the demux and decode loop until the end, an error, or the sink returning false, which
// counts as success. Reading starts where the demuxer stands, with no rewind.
std::expected<void, DecodeFailure> FfmpegFileReader::decode_all(const reader::BlockSink& sink) {
  using enum DecodeFailure::Kind;
  FfmpegFileReader& d = *this;
  const AVCodecParameters* par = d.track()->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return std::unexpected(DecodeFailure{Decoder, av_error(AVERROR_DECODER_NOT_FOUND)});
  d.codec.reset(avcodec_alloc_context3(codec));
  if (!d.codec) return std::unexpected(DecodeFailure{Decoder, av_error(AVERROR(ENOMEM))});
  if (int rc = avcodec_parameters_to_context(d.codec.get(), par); rc < 0)
    return std::unexpected(DecodeFailure{Decoder, av_error(rc)});
  if (int rc = avcodec_open2(d.codec.get(), codec, nullptr); rc < 0)
    return std::unexpected(DecodeFailure{Decoder, av_error(rc)});

  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  bool stopped = false;
  // Takes every frame the decoder has ready. EAGAIN means it wants another packet and EOF that it
  // is fully flushed, so both end the drain normally; invalid data skips to the next frame.
  auto drain = [&]() -> std::expected<void, DecodeFailure> {
    for (;;) {
      int rc = avcodec_receive_frame(d.codec.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc == AVERROR_INVALIDDATA) continue;
      if (rc < 0) return std::unexpected(DecodeFailure{Decode, av_error(rc)});
      int channels = std::max(1, frame->ch_layout.nb_channels);
      if (frame->nb_samples > 0) {
        const float* samples = d.to_interleaved(frame.get(), channels);
        if (!samples) return std::unexpected(DecodeFailure{Decode, "sample conversion failed"});
        stopped = !sink(samples, static_cast<std::size_t>(frame->nb_samples), channels);
      }
      av_frame_unref(frame.get());
      if (stopped) return {};
    }
  };
  for (;;) {
    int got = av_read_frame(d.format.get(), packet.get());
    if (got == AVERROR_EOF) break;
    if (got < 0) {
      // A read that stops inside a cut-off file ends the stream like its end would.
      if (avio_feof(d.format->pb)) break;
      return std::unexpected(DecodeFailure{Read, av_error(got)});
    }
    if (packet->stream_index == d.stream) {
      int sent = avcodec_send_packet(d.codec.get(), packet.get());
      // A damaged packet is passed over so that the rest of the file still decodes; other errors
      // end the run.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
        av_packet_unref(packet.get());
        return std::unexpected(DecodeFailure{Decode, av_error(sent)});
      }
    }
    av_packet_unref(packet.get());
    if (auto r = drain(); !r || stopped) return r;
  }
  // A null packet tells the decoder that no more input follows, so the last drain also gets the
  // frames it was holding back.
  avcodec_send_packet(d.codec.get(), nullptr);
  return drain();
}

}  // namespace kerno::audio::module_api::ffmpeg
