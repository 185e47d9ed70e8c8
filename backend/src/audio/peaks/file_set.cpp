/*
 * Manages the files that make up one audio file's peak set: the level files, a JSON meta file and
 * a lock file, all in one folder and found by file id. The lock's existence marks a generation as
 * running; its holder refreshes its time, and an old one may be removed by others. The meta
 * records the audio's size and modification time, and the staleness check compares these and the
 * level headers with the present audio to decide whether the set can still be used.
 */
#include "audio/peaks/file_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/json_input.hpp"
#include "utils/limited_read.hpp"
#include "utils/little_endian.hpp"
#include "utils/whole_file.hpp"

namespace kerno::audio::peaks {

namespace fs = std::filesystem;
using storage::peak_paths::peak_file_path;
using storage::peak_paths::peak_lock_path;
using storage::peak_paths::peak_meta_path;
using utils::read_le;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A missing or unreadable file counts as 0 bytes, which lets the sums below run over incomplete
// sets.
std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

bool usable_duration(std::optional<double> d) { return d && std::isfinite(*d) && *d > 0; }

}  // namespace

// Whole division, with both inputs and the result raised to at least 1: 44,100 Hz at 100 pixels
// per second gives 441, and 8,000 Hz at 20,000 gives 1 instead of 0.
std::uint64_t samples_per_peak(std::uint32_t sample_rate, std::uint32_t pixels_per_second) {
  std::uint64_t r = std::max<std::uint32_t>(1, sample_rate);
  return std::max<std::uint64_t>(1, r / std::max<std::uint32_t>(1, pixels_per_second));
}

fs::path peaks_remux_scratch_path(const fs::path& folder, std::string_view file_id) {
  return folder / fmt::format("{}.peaks-remux.wav", file_id);
}

// Reads the six little-endian fields without judging them; only a file too short for the header is
// refused. The real file length goes along so that the caller can compare it with the announced
// column count.
std::optional<LevelHeader> read_level_header(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  unsigned char raw[kLevelHeaderBytes];
  if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) return std::nullopt;
  LevelHeader h;
  h.version = read_le<std::uint32_t>(raw);
  h.flags = read_le<std::uint32_t>(raw + 4);
  h.sample_rate = read_le<std::uint32_t>(raw + 8);
  h.samples_per_pixel = read_le<std::uint32_t>(raw + 12);
  h.length = read_le<std::uint32_t>(raw + 16);
  h.channels = read_le<std::uint32_t>(raw + 20);
  h.file_bytes = file_length(path);
  return h;
}

// ---- lock ----

PeaksGenerationLock::PeaksGenerationLock(fs::path path, int fd, dev_t dev, ino_t ino)
    : path_(std::move(path)), fd_(fd), dev_(dev), ino_(ino) {}

// The source's descriptor becomes -1, so its destructor does not release the lock that has moved
// on.
PeaksGenerationLock::PeaksGenerationLock(PeaksGenerationLock&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), dev_(o.dev_), ino_(o.ino_) {}

PeaksGenerationLock::~PeaksGenerationLock() { release(); }

// The path alone proves nothing: after a reclaim, another holder may have created a new lock under
// the same name. Device and inode tell the two apart, and the open descriptor keeps this inode
// number from being reused meanwhile.
bool PeaksGenerationLock::still_owned() const {
  if (fd_ < 0) return false;
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

// Sets the file's time to now, which restarts the age that a reclaim measures. Going through the
// descriptor, it cannot refresh another holder's lock.
void PeaksGenerationLock::touch() const {
  if (fd_ >= 0) ::futimens(fd_, nullptr);
}

void PeaksGenerationLock::release() {
  if (fd_ < 0) return;
  // Unlinked while the descriptor is still open, as the ownership check relies on it. A lock that
  // was replaced is left to its new holder.
  if (still_owned()) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

// Has three outcomes: an error, an empty optional when someone else holds the lock, or the lock
// itself. It never waits.
std::expected<std::optional<PeaksGenerationLock>, std::string> try_acquire_peaks_lock(const fs::path& folder,
                                                                                      std::string_view file_id) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path path = peak_lock_path(folder, file_id);
  // O_EXCL makes creation and the check for an existing lock one atomic step, so two callers
  // cannot both succeed. O_CLOEXEC keeps started programs from inheriting the descriptor.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<PeaksGenerationLock>{};
    return std::unexpected(fmt::format("peaks 锁失败: {}", std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because the close and unlink below may change errno. Without the unlink, the
    // file would block generation until it counted as stale.
    std::string text = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(fmt::format("peaks 锁失败: {}", text));
  }
  return std::optional<PeaksGenerationLock>(std::in_place, std::move(path), fd, st.st_dev, st.st_ino);
}

double stale_lock_age_limit_sec(std::optional<double> expected) {
  // 600 s of audio allows 0.35 x 600 + 60 = 270 s; the cap of 900 s is reached at 2,400 s of
  // audio.
  if (usable_duration(expected)) return std::min(0.35 * *expected + 60.0, 900.0);
  return 120.0;
}

// True means an old lock was found and its removal attempted; the caller does not hold the lock
// afterwards and still has to acquire it. A missing lock answers false.
bool reclaim_stale_peaks_lock(const fs::path& folder, std::string_view file_id, std::optional<double> expected) {
  auto now = std::chrono::system_clock::now();
  fs::path lock = peak_lock_path(folder, file_id);
  struct stat st {};
  if (::stat(lock.c_str(), &st) != 0) return false;
  auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // A time in the future, as after a clock change, gives no usable age, so the lock stays.
  if (mtime > now) return false;
  double age = std::chrono::duration<double>(now - mtime).count();
  if (!(age > stale_lock_age_limit_sec(expected))) return false;
  std::error_code ec;
  fs::remove(lock, ec);
  // The scratch file belongs to the abandoned generation and goes with its lock.
  fs::remove(peaks_remux_scratch_path(folder, file_id), ec);
  return true;
}

// ---- presence ----

bool all_peak_levels_exist(const fs::path& folder, std::string_view file_id) {
  std::error_code ec;
  for (const auto& l : PEAK_LEVELS)
    if (!fs::is_regular_file(peak_file_path(folder, file_id, l.level), ec)) return false;
  return true;
}

// Looks at presence only, so a lock left behind by a dead process also counts until it is
// reclaimed.
bool peaks_generation_in_progress(const fs::path& folder, std::string_view file_id) {
  std::error_code ec;
  return fs::is_regular_file(peak_lock_path(folder, file_id), ec);
}

// ---- meta ----

std::optional<PeaksMetaFile> load_peaks_meta(const fs::path& folder, std::string_view file_id) {
  auto text = utils::limited_read::read_file_within(peak_meta_path(folder, file_id), kPeaksMetaLimit);
  if (!text) return std::nullopt;
  auto parsed = utils::json_input::parse(*text, utils::json_input::Repeats::Ignore, utils::json_input::kMaxFileValues);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto rate = j.find("sample_rate");
  auto duration = j.find("duration_sec");
  auto levels = j.find("generated_levels");
  if (rate == j.end() || duration == j.end() || levels == j.end()) return std::nullopt;
  // The range is checked before the narrowing read below; negative and fractional rates are
  // refused as well.
  if (!rate->is_number_unsigned() || rate->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  if (!duration->is_number() || !levels->is_array()) return std::nullopt;
  PeaksMetaFile meta;
  meta.sample_rate = rate->get<std::uint32_t>();
  meta.duration_sec = duration->get<double>();
  for (const auto& l : *levels) {
    // One level out of range discards the whole meta instead of being skipped.
    if (!l.is_number_unsigned() || l.get<std::uint64_t>() > 255) return std::nullopt;
    meta.generated_levels.push_back(l.get<std::uint8_t>());
  }
  auto size = j.find("audio_size_bytes");
  auto mtime = j.find("audio_mtime_ms");
  // The fingerprint is optional and needs both values. The nulls written for an absent one are not
  // unsigned numbers, so such a meta loads without it and the staleness check then rejects the
  // set.
  if (size != j.end() && mtime != j.end() && size->is_number_unsigned() && mtime->is_number_unsigned())
    meta.fingerprint = AudioFingerprint{size->get<std::uint64_t>(), mtime->get<std::uint64_t>()};
  return meta;
}

std::string peaks_meta_json(const PeaksGenerationReport& report) {
  Json j = Json::object();
  j["sample_rate"] = report.sample_rate;
  j["duration_sec"] = report.duration_sec;
  j["generated_levels"] = report.generated_levels;
  j["audio_size_bytes"] = report.fingerprint ? Json(report.fingerprint->size) : Json(nullptr);
  j["audio_mtime_ms"] = report.fingerprint ? Json(report.fingerprint->mtime_ms) : Json(nullptr);
  return j.dump();
}

std::expected<void, std::string> write_peaks_meta(const fs::path& folder, std::string_view file_id,
                                                  const PeaksGenerationReport& report) {
  fs::path target = peak_meta_path(folder, file_id);
  // Written beside the target, so the rename stays within one folder and readers see either the
  // old meta or the complete new one.
  fs::path tmp = fs::path(target).replace_extension("json.tmp");
  std::string body = peaks_meta_json(report);
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(std::string(std::strerror(errno)));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.flush();
    if (!out) return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<AudioFingerprint, std::string> audio_file_fingerprint(const fs::path& audio) {
  struct stat st {};
  if (::stat(audio.c_str(), &st) != 0) return std::unexpected(fmt::format("读取音频元数据失败: {}", std::strerror(errno)));
  // A negative time would wrap to a huge number in the unsigned conversion below.
  if (st.st_mtim.tv_sec < 0) return std::unexpected(fmt::format("音频修改时间无效: {}", "time before the Unix epoch"));
  // The nanoseconds are cut to whole milliseconds: 12 s and 345,678,901 ns become 12,345.
  std::uint64_t ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return AudioFingerprint{static_cast<std::uint64_t>(st.st_size), ms};
}

// ---- staleness ----

std::expected<bool, std::string> peaks_cache_is_stale(const fs::path& folder, std::string_view file_id,
                                                      const fs::path& audio, const StaleCheckOptions& options) {
  if (!all_peak_levels_exist(folder, file_id)) return true;
  double longest = 0, shortest = std::numeric_limits<double>::infinity();
  for (const auto& l : PEAK_LEVELS) {
    auto h = read_level_header(peak_file_path(folder, file_id, l.level));
    // Refusing zeros here also keeps the division below from dividing by zero.
    if (!h || h->sample_rate == 0 || h->samples_per_pixel == 0 || h->length == 0) return true;
    // A level cut short of the columns its header announces is damaged.
    if (h->file_bytes < kLevelHeaderBytes + 4ull * h->length) return true;
    // Columns times samples per column over the rate: 1,000 x 441 / 44,100 = 10 s.
    double d = double(h->length) * double(h->samples_per_pixel) / double(h->sample_rate);
    longest = std::max(longest, d);
    shortest = std::min(shortest, d);
  }
  if (longest <= 0) return true;
  // Levels must differ both by over 1.5 s and by over 2 percent to count as inconsistent. 100 s
  // against 98.2 s passes on the ratio of 0.982, while 10 s against 8 s is stale.
  if (longest - shortest > 1.5 && shortest / longest < 0.98) return true;

  auto current = audio_file_fingerprint(audio);
  // Audio that cannot be examined is an error, not a stale set, so callers can tell the two apart.
  if (!current) return std::unexpected(current.error());
  auto meta = load_peaks_meta(folder, file_id);
  if (!meta || !meta->fingerprint) return true;
  if (*meta->fingerprint != *current) return true;

  if (usable_duration(options.expected_duration_sec) && std::isfinite(meta->duration_sec)) {
    double e = *options.expected_duration_sec, m = meta->duration_sec;
    // Only peaks shorter than expected are stale, as after a generation that ended early: 190 s
    // for 200 s gives 0.95 and a gap of 10 s. Longer ones pass.
    if (m / e < 0.98 && std::abs(e - m) > 1.5) return true;
  }
  return false;
}

// ---- measuring and removal ----

std::uint64_t peaks_disk_bytes_for_file(const fs::path& folder, std::string_view file_id) {
  std::uint64_t total = 0;
  // Levels that are missing add nothing. The lock and the scratch file are not part of the sum.
  for (const auto& l : PEAK_LEVELS) total = saturating_add(total, file_length(peak_file_path(folder, file_id, l.level)));
  return saturating_add(total, file_length(peak_meta_path(folder, file_id)));
}

}  // namespace kerno::audio::peaks
