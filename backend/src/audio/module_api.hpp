#pragma once
// The audio module (kerno-audio.so): FFmpeg decoding, SDL2 output and SoundTouch time stretch
// live in a module beside the program, loaded the first time audio is read or played, so that
// `--invoke`, `--help` and a start without audio never map their libraries. The core's audio
// classes forward to the table below. Both sides include this header.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ffmpeg_reader.hpp"
#include "audio/playback/decode.hpp"
#include "audio/playback/host.hpp"
#include "audio/playback/signalsmith_tempo.h"
#include "base/module_loader.hpp"

namespace kerno::audio::module_api {

namespace reader = audio::ffmpeg_reader;

// A whole-file reader (container repair, waveform peaks).
class FileReader {
 public:
  virtual ~FileReader();
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::optional<std::uint64_t> declared_frames() const = 0;
  virtual bool index_points_past_end() const = 0;
  virtual std::expected<void, reader::DecodeFailure> decode_all(const reader::BlockSink& sink) = 0;
};

// The packets of one track of an opened container (playback).
class TrackPackets {
 public:
  virtual ~TrackPackets();
  virtual playback::decode::ReadOutcome next(std::vector<float>& samples, int& channels) = 0;
  virtual bool rebuild_decoder() = 0;
  virtual std::expected<void, std::string> seek(double seconds) = 0;
};

// An opened, probed container (playback).
class Container {
 public:
  virtual ~Container();
  virtual std::expected<playback::decode::TrackInfo, std::string> default_track() const = 0;
  // "音频轨道丢失", "无法读取编解码参数" or "创建解码器失败: {}" when the track cannot be decoded.
  virtual std::expected<std::unique_ptr<TrackPackets>, std::string> packets(int stream_index) = 0;
};

struct Api {
  std::expected<std::unique_ptr<FileReader>, reader::OpenFailure> (*open_file_reader)(const std::filesystem::path&);
  // Texts "探测音频失败: {}" on failure.
  std::expected<std::unique_ptr<Container>, std::string> (*open_container)(const std::filesystem::path&);
  std::shared_ptr<playback::host::AudioHost> (*output_host)();
  KernoSignalsmithTempo* (*tempo_new)(int sample_rate, int channels);
  int (*tempo_process)(KernoSignalsmithTempo* handle, const float* input, int input_frames, float* output,
                       int output_frames);
  void (*tempo_reset)(KernoSignalsmithTempo* handle);
  void (*tempo_free)(KernoSignalsmithTempo* handle);
};

inline constexpr const char* kModuleFile = base::module_loader::kAudioModuleFile;
inline constexpr const char* kEntrySymbol = "kerno_audio_api";
inline constexpr const char* kBuildSymbol = "kerno_audio_build";
// Raise the number when the table or the interfaces above change.
inline constexpr std::string_view kBuild = KERNO_VERSION "+audio-1";

// The module's table, loaded on first use; null when the module cannot be used (said once on
// standard error, in English). A binary that links the module's code in (the tests) uses it
// directly.
const Api* api();

// Why the module cannot be used, in the user's words; empty while it can.
std::string unavailable_text();

}  // namespace kerno::audio::module_api
