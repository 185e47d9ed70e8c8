#pragma once
// Reading one audio file with the FFmpeg libraries: open, probe the container, take the
// default audio track and decode it to interleaved f32 blocks. Shared by the container
// repair's readability probe and the waveform peak generator.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::audio::ffmpeg_reader {

// Why a file could not be opened as audio; `detail` carries the system's or library's text.
struct OpenFailure {
  enum class Kind { Open, Probe, NoTrack, NotAudio, NoSampleRate } kind;
  std::string detail;
};

// The user-facing text of an open failure; `not_audio` is the caller's wording for audio
// parameters that are not audio ones.
std::string open_failure_text(const OpenFailure& failure, std::string_view not_audio);

// Why decoding stopped early.
struct DecodeFailure {
  enum class Kind { Decoder, Read, Decode } kind;
  std::string detail;
};

// One decoded block: `frames` groups of `channels` interleaved samples. Answers false to stop
// decoding there (decode_all then returns without a failure).
using BlockSink = std::function<bool(const float* samples, std::size_t frames, int channels)>;

class AudioReader {
 public:
  // Opens the file through a 65,536-byte read buffer (its extension is the prober's hint)
  // and probes it; nothing is decoded.
  static std::expected<AudioReader, OpenFailure> open(const std::filesystem::path& path);

  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;
  ~AudioReader();

  std::uint32_t sample_rate() const;
  // The container's own frame count, when it states one (a bit-rate estimate is none).
  std::optional<std::uint64_t> declared_frames() const;
  // True when the container's sample index points past the end of the file (a cut-off
  // MP4/M4A whose table of samples is intact).
  bool index_points_past_end() const;

  // Builds the decoder (failure: Decoder), then reads and decodes every packet of the
  // track in order. Packets the decoder calls malformed are skipped.
  std::expected<void, DecodeFailure> decode_all(const BlockSink& sink);

 private:
  struct Impl;
  explicit AudioReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerno::audio::ffmpeg_reader
