#pragma once
// Making a stored audio file readable in place before it is imported or played: the size
// fields of a PCM WAV header are repaired first, and a file the decoders still cannot read
// is rebuilt by ffmpeg as a 16-bit PCM WAV beside it and swapped in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/db_state.hpp"

namespace kerno::audio::container_repair {

struct NormalizeReport {
  std::string stage = "none";  // "none", "header" or "remux"
  bool changed = false;
};

struct Normalized {
  std::filesystem::path path;  // the file to use from now on
  NormalizeReport report;
};

// Runs after a rebuilt file has been moved into place under a new name (original,
// rebuilt) and before the original is deleted. A failure keeps the original, removes the
// rebuilt file and fails the repair with its text.
using BeforeOriginalRemoved =
    std::function<std::expected<void, std::string>(const std::filesystem::path&, const std::filesystem::path&)>;

// The repair. `state` is only used for desktop log lines. Repairs of one path in this
// process run one after another; each rebuild writes a scratch file of its own.
std::expected<Normalized, std::string> normalize_project_audio_in_place(
    const std::filesystem::path& audio, const DbState* state, const BeforeOriginalRemoved& before_remove = {});

// The repair of a medium the files table already refers to by `stored_path` (as stored)
// and that resolved to `resolved`: after a rebuild under a new name, the rows are moved to
// it (a relative stored path stays relative) before the original is deleted.
std::expected<Normalized, std::string> normalize_stored_audio_in_place(const DbState& state,
                                                                       std::string_view stored_path,
                                                                       const std::filesystem::path& resolved);

// Best-effort removal after a failed import: the copy, the repaired file when it differs,
// the copy's repair scratch files and its ".wav" sibling.
void cleanup_normalize_artifacts(const std::filesystem::path& destination,
                                 const std::optional<std::filesystem::path>& normalized);

// Whether the decoders can open the file: probe, default track, audio parameters, sample
// rate; and, stricter than the decoders, a RIFF/WAVE header whose sizes fit the file and
// an MP4 sample index that ends inside it. Nothing is decoded.
std::expected<void, std::string> probe_decoder_readable(const std::filesystem::path& audio);

// The sizes of a RIFF/WAVE header whose RIFF size (`riff`) or data chunk overruns the file.
struct WavSizeOverrun {
  bool riff = false;
  std::uint64_t length = 0;     // of the file
  std::uint32_t riff_size = 0;
  std::uint64_t riff_end = 0;   // where the RIFF ends, at most the file's end
  std::uint64_t data_size = 0;
};

// None for a file that is no RIFF/WAVE or whose sizes fit; an error when it cannot be read.
std::expected<std::optional<WavSizeOverrun>, std::string> wav_size_overrun(const std::filesystem::path& audio);

enum class HeaderRepair { Repaired, Intact, NotApplicable };

// Rewrites the RIFF and data sizes of a PCM WAV whose sizes overrun the file.
std::expected<HeaderRepair, std::string> try_sanitize_pcm_wav_headers(const std::filesystem::path& audio);

}  // namespace kerno::audio::container_repair
