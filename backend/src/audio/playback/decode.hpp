#pragma once
// The decode thread: FFmpeg reads and decodes the media file, the samples are mapped to
// the output's channels, resampled to its rate, sent through the tempo stage when the rate
// is not 1, and written into the ring that the render callback empties.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/playback/channel.hpp"
#include "audio/playback/clock.hpp"
#include "audio/playback/events.hpp"
#include "audio/playback/ring.hpp"

namespace kerno::audio::playback::decode {

// WAV files whose RIFF or data sizes disagree with the file are refused here (FFmpeg would
// read them regardless), with a text that names the RIFF header as malformed.
std::expected<void, std::string> check_riff_sizes(const std::filesystem::path& path);

// The default audio track of an opened container.
struct TrackInfo {
  int stream_index = -1;
  double sample_rate = 0;
  int channels = 0;
  // Frames the container states for the track, when it states them.
  std::optional<double> duration_sec;
};

// An opened, probed container. Open failures read "打开音频失败: {}" (the file) or
// "探测音频失败: {}" (the container).
class MediaReader {
 public:
  static std::expected<std::unique_ptr<MediaReader>, std::string> open(const std::filesystem::path& path);
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // "音频无可用轨道", "无法读取编解码参数" or "无法读取采样率" when it has no usable one.
  std::expected<TrackInfo, std::string> default_track() const;

  struct Impl;

 private:
  explicit MediaReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class PacketSource;
};

// The container's duration in seconds; 0 when the file cannot be read or states none.
double probe_duration_sec(const std::filesystem::path& path);

// Outcome of reading one packet and decoding it.
enum class ReadOutcome { Samples, Empty, EndOfStream, ResetRequired, OtherTrack, Malformed, ReadError, DecodeError };

// The packet reader and audio decoder of one track; `next` decodes one packet into
// interleaved f32 samples at the source rate.
class PacketSource {
 public:
  // "创建解码器失败: {}" when the track's decoder cannot be built.
  static std::expected<std::unique_ptr<PacketSource>, std::string> make(MediaReader& reader, int stream_index);
  ~PacketSource();
  ReadOutcome next(std::vector<float>& samples, int& channels);
  // Builds a new decoder from the same parameters; false keeps the old one.
  bool rebuild_decoder();
  // Seeks accurately to `seconds` on the track and resets the decoder.
  std::expected<void, std::string> seek(double seconds);

  struct Impl;

 private:
  explicit PacketSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Seeks the source's reader to `seconds` (made non-negative, whole milliseconds); "seek 失败: {}".
std::expected<void, std::string> seek_format(PacketSource& source, double seconds);

// The decode thread's body.
void decode_loop(std::filesystem::path path, std::shared_ptr<clock::SharedClock> clock, ring::Producer producer,
                 channel::Receiver<ring::Producer> producer_rx, std::uint32_t sample_rate, std::uint32_t channels,
                 events::EventEmitter events);

// Samples at which `primed` is set: 0.12 s of output, at least 1024, or the whole medium when shorter.
std::uint64_t priming_threshold(std::uint32_t rate, std::uint32_t channels, std::uint64_t duration_us);

// Maps interleaved groups of `source_channels` samples onto `out_channels`, appending to `out`.
void map_channels(const float* in, std::size_t count, std::size_t source_channels, std::size_t out_channels,
                  std::vector<float>& out);

}  // namespace kerno::audio::playback::decode
