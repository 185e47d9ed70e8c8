/*
 * Answers how long a medium lasts from a database row when it can, and otherwise probes the file
 * and stores the result. A row counts only while path, size and modification time all match the
 * file on disk. The fingerprint is taken before the probe and again after it, and that order
 * decides whether the result may be stored.
 */
#include "storage/media_duration_cache.hpp"

#include <cmath>
#include <system_error>

#include "storage/duration_probe.hpp"
#include "utils/text.hpp"

namespace kerno::storage::media_duration_cache {

namespace fs = std::filesystem;

std::optional<MediumFingerprint> fingerprint_of(const fs::path& medium) {
  std::error_code ec;
  auto status = fs::status(medium, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto size = fs::file_size(medium, ec);
  if (ec) return std::nullopt;
  auto modified = fs::last_write_time(medium, ec);
  if (ec) return std::nullopt;
  // The count is only compared for equality, so the epoch of the file clock does not matter.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
  return MediumFingerprint{utils::text::to_valid_utf8(medium.native()), static_cast<std::int64_t>(size),
                           static_cast<std::int64_t>(ns)};
}

namespace {

std::optional<double> remembered(storage::Connection& conn, const std::string& file_id, const MediumFingerprint& fp) {
  auto stmt = conn.prepare(
      "SELECT duration_sec FROM media_durations WHERE file_id = ?1 AND medium_path = ?2 AND medium_size = ?3 "
      "AND medium_modified_ns = ?4");
  if (!stmt || !stmt->bind_all(file_id, fp.path, fp.size, fp.modified_ns)) return std::nullopt;
  auto row = stmt->step();
  // A failed step and an absent row are both treated as a miss.
  if (!row || !*row) return std::nullopt;
  auto value = stmt->get_optional_double(0);
  // A null, non-finite or non-positive value is also a miss; the next successful probe then
  // overwrites the row.
  if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
  return value;
}

// Each file id has one row, so a changed medium replaces the old entry. A failed write is ignored
// and only costs another probe later.
void remember(storage::Connection& conn, const std::string& file_id, const MediumFingerprint& fp, double duration) {
  (void)conn.execute(
      "INSERT INTO media_durations (file_id, medium_path, medium_size, medium_modified_ns, duration_sec) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(file_id) DO UPDATE SET medium_path = excluded.medium_path, "
      "medium_size = excluded.medium_size, medium_modified_ns = excluded.medium_modified_ns, "
      "duration_sec = excluded.duration_sec",
      file_id, fp.path, fp.size, fp.modified_ns, duration);
}

}  // namespace

std::optional<double> medium_duration(storage::Connection& conn, const std::string& file_id, const fs::path& medium,
                                      std::chrono::milliseconds deadline) {
  auto before = fingerprint_of(medium);
  if (before) {
    if (auto known = remembered(conn, file_id, *before)) return known;
  }
  auto probed = duration_probe::probe_audio_duration_sec(medium, deadline);
  // Remembered only when the medium did not change while ffprobe read it.
  if (probed && before) {
    auto after = fingerprint_of(medium);
    // If a file grows from 1000 to 1500 bytes during the probe, its duration is returned but not
    // stored.
    if (after && after->size == before->size && after->modified_ns == before->modified_ns)
      remember(conn, file_id, *before, *probed);
  }
  return probed;
}

}  // namespace kerno::storage::media_duration_cache
