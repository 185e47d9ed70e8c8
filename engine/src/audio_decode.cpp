/*
 * Turns an encoded audio file held in memory into mono 16-bit samples at one fixed rate, using
 * FFmpeg's libraries. Bytes go from a memory reader through the demuxer, the decoder and the
 * resampler into one growing vector. After the last packet the decoder must be drained first and
 * the resampler second, because the decoder's last frames still pass through the resampler.
 * Failures come back as text in the unexpected value.
 */
#include "audio_decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kerno::engine {

namespace {

struct MemoryReader {
  std::string_view data;
  std::int64_t pos = 0;
};

// The end is reported as AVERROR_EOF, not as 0 bytes. With 100000 bytes and requests of 65536, the
// calls give 65536, then 34464, then the end.
int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const auto left = static_cast<std::int64_t>(reader->data.size()) - reader->pos;
  if (left <= 0) return AVERROR_EOF;
  const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
  std::memcpy(buf, reader->data.data() + reader->pos, static_cast<std::size_t>(n));
  reader->pos += n;
  return n;
}

// AVSEEK_SIZE asks for the total length and moves nothing. A target equal to the size is allowed
// and makes the next read report the end. With 1000 bytes, SEEK_END and -128 land on 872.
std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<std::int64_t>(reader->data.size());
  if (whence == AVSEEK_SIZE) return size;
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = reader->pos + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
  }
  if (target < 0 || target > size) return -1;
  reader->pos = target;
  return target;
}

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's free functions take the pointer's address and null it; here that only touches the
// closer's own parameter.
struct FormatCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
// The buffer is freed through the context because libavformat may have replaced the one first
// allocated, and avio_context_free does not free it.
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

class Decoder {
 public:
  // The bytes are viewed, not copied, so the caller's buffer must outlive the decoding.
  explicit Decoder(std::string_view bytes) : reader_{bytes} {}

  std::expected<std::vector<std::int16_t>, std::string> run() {
    if (auto opened = open(); !opened) return std::unexpected(opened.error());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    while (true) {
      const int got = av_read_frame(format_.get(), packet.get());
      if (got == AVERROR_EOF) break;
      if (got < 0) return std::unexpected(fmt::format("read: {}", av_error(got)));
      if (packet->stream_index == stream_index_) {
        if (auto sent = send(packet.get(), frame.get()); !sent) return std::unexpected(sent.error());
      }
      av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that no more input follows, so it hands out the frames it
    // held back.
    if (auto flushed = send(nullptr, frame.get()); !flushed) return std::unexpected(flushed.error());
    if (auto drained = convert(nullptr); !drained) return std::unexpected(drained.error());
    // A member is not moved implicitly on return; the move avoids copying all samples and leaves
    // this object spent.
    return std::move(samples_);
  }

 private:
  std::expected<void, std::string> open() {
    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    // The context keeps the address of reader_, so this object must stay in place while reading.
    io_.reset(avio_alloc_context(buffer, kIoBuffer, 0, &reader_, read_packet, nullptr, seek));
    if (!io_) return std::unexpected("out of memory");
    AVFormatContext* ctx = avformat_alloc_context();
    ctx->pb = io_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (int rc = avformat_open_input(&ctx, nullptr, nullptr, nullptr); rc < 0)
      return std::unexpected(fmt::format("open: {}", av_error(rc)));
    // Ownership is taken only now, because avformat_open_input frees the context itself when it
    // fails.
    format_.reset(ctx);
    if (int rc = avformat_find_stream_info(ctx, nullptr); rc < 0)
      return std::unexpected(fmt::format("stream info: {}", av_error(rc)));
    const AVCodec* codec = nullptr;
    stream_index_ = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || !codec) return std::unexpected("no audio stream");
    codec_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(codec_.get(), ctx->streams[stream_index_]->codecpar);
    if (int rc = avcodec_open2(codec_.get(), codec, nullptr); rc < 0)
      return std::unexpected(fmt::format("codec: {}", av_error(rc)));
    return {};
  }

  std::expected<void, std::string> send(AVPacket* packet, AVFrame* frame) {
    int rc = avcodec_send_packet(codec_.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(fmt::format("decode: {}", av_error(rc)));
    // Taking frames until the decoder wants more input (EAGAIN) or has ended (EOF) leaves it ready
    // for the next packet.
    while ((rc = avcodec_receive_frame(codec_.get(), frame)) >= 0) {
      auto converted = convert(frame);
      av_frame_unref(frame);
      if (!converted) return converted;
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return std::unexpected(fmt::format("decode: {}", av_error(rc)));
    return {};
  }

  std::expected<void, std::string> convert(const AVFrame* frame) {
    if (!swr_) {
      // No resampler means no frame was ever decoded, so there is nothing to drain and the result
      // stays empty.
      if (!frame) return {};
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      SwrContext* swr = nullptr;
      AVChannelLayout in_layout;
      if (frame->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&in_layout, &frame->ch_layout);
      else
        av_channel_layout_default(&in_layout, 1);
      int rc = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &in_layout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&in_layout);
      if (rc < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        return std::unexpected("resampler setup failed");
      }
      swr_.reset(swr);
    }
    const int in_count = frame ? frame->nb_samples : 0;
    // An upper estimate that includes samples buffered in the resampler; the vector is cut back
    // afterwards. With 500 samples held, room for 420 and 384 made, it ends at 884.
    const int out_room = swr_get_out_samples(swr_.get(), in_count) + 32;
    const auto old_size = samples_.size();
    samples_.resize(old_size + static_cast<std::size_t>(out_room));
    auto* out = reinterpret_cast<std::uint8_t*>(samples_.data() + old_size);
    const int made = swr_convert(swr_.get(), &out, out_room,
                                 frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, in_count);
    if (made < 0) return std::unexpected("resample failed");
    samples_.resize(old_size + static_cast<std::size_t>(made));
    return {};
  }

  MemoryReader reader_;
  // Members are destroyed in reverse order, so format_ closes before the io_ it reads from, and
  // io_ before reader_.
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  int stream_index_ = -1;
  std::vector<std::int16_t> samples_;
};

}  // namespace

std::expected<std::vector<std::int16_t>, std::string> decode_to_pcm16k(std::string_view bytes) {
  if (bytes.empty()) return std::unexpected("empty upload");
  return Decoder(bytes).run();
}

// True only if a decoder is found for each listed codec; it tests no demuxer.
bool ffmpeg_available() {
  for (const auto id : {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_MP3, AV_CODEC_ID_AAC, AV_CODEC_ID_FLAC, AV_CODEC_ID_VORBIS}) {
    if (!avcodec_find_decoder(id)) return false;
  }
  return true;
}

}  // namespace kerno::engine
