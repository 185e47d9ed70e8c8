#pragma once
// Remembered media durations: a probed duration is kept with the medium's path, size and
// modification time, and reused while the medium is unchanged, so loads and saves run
// ffprobe only when the medium is new or has changed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "storage/duration_probe.hpp"
#include "storage/sqlite.hpp"

namespace kerno::storage::media_duration_cache {

// What identifies a medium's content without reading it.
struct MediumFingerprint {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
};

// None when the medium cannot be stat'ed.
std::optional<MediumFingerprint> fingerprint_of(const std::filesystem::path& medium);

// The duration of the file's medium: the remembered one while the fingerprint matches,
// else a fresh probe (ended at `deadline`), remembered when it succeeds. Database failures only
// mean a probe.
std::optional<double> medium_duration(storage::Connection& conn, const std::string& file_id,
                                      const std::filesystem::path& medium,
                                      std::chrono::milliseconds deadline = duration_probe::kProbeDeadline);

}  // namespace kerno::storage::media_duration_cache
