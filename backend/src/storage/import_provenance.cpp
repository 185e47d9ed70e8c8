/*
 * Records where an imported file came from and what it held: normalized source path, content hash,
 * size and modification time. import_provenance_for_src gathers these for a new import, while the
 * backfill fills them in for rows that lack a hash or size, from the source, the stored segments
 * or the stored medium. The backfill can run on the caller's connection or on a thread that owns a
 * pooled one. Such threads are kept in running_backfills, and end_backfills_for_exit joins them;
 * they end early only when a stop has been requested.
 */
#include "storage/import_provenance.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "storage/media_base/dir.hpp"
#include "utils/crypto.hpp"
#include "utils/stop_request.hpp"
#include "utils/test_hold.hpp"
#include "utils/text.hpp"

namespace kerno::storage::import_provenance {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashChunkBytes = 1 << 20;

std::string os_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string read_failed(int err) { return fmt::format("读取文件失败: {}", os_error_text(err)); }

bool is_valid_utf8(std::string_view s) { return utils::text::to_valid_utf8(s) == s; }

// The last component of a path; trailing "/" and "/." are not components, "." and ".."
// name no file.
std::string_view file_name_of(std::string_view path) {
  // Both endings are stripped until neither is left, so "in/a.srt/./" comes down to "in/a.srt".
  for (;;) {
    if (path.ends_with('/')) path.remove_suffix(1);
    else if (path.ends_with("/.")) path.remove_suffix(2);
    else break;
  }
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return {};
  return last;
}

// SHA-256 fed in pieces; throws when the hash cannot be had.
class Sha256 {
 public:
  Sha256() : digest_(started()) {}
  void update(const void* data, std::size_t n) { digest_.update({static_cast<const char*>(data), n}); }
  std::string hex() {
    auto digest = digest_.finish();
    if (!digest) throw std::runtime_error(digest.error());
    return utils::crypto::to_hex(*digest);
  }

 private:
  // A constructor cannot return std::expected, so a digest that fails to start becomes an
  // exception here.
  static utils::crypto::Digest started() {
    auto digest = utils::crypto::Digest::start(utils::crypto::DigestAlgorithm::sha256);
    if (!digest) throw std::runtime_error(digest.error());
    return std::move(*digest);
  }
  utils::crypto::Digest digest_;
};

// Owns the descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value from a failed open is accepted and not
// closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool is_existing_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

struct MissingProvenanceRow {
  std::string id;
  std::string file_type;
  std::optional<std::string> source_path;
  std::optional<std::string> content_sha256;
  std::optional<std::int64_t> source_size;
  std::optional<std::string> audio_path;
};

// Read whole before any update, so each update commits at once instead of waiting for
// the read to end while the write lock is held.
std::expected<std::vector<MissingProvenanceRow>, std::string> files_missing_provenance(storage::Connection& conn) {
  // A row with a hash but no size is selected too, so recover_provenance may start with a hash
  // already present.
  auto stmt = conn.prepare(
      "SELECT id, file_type, import_source_path, import_content_sha256, import_source_size, audio_path FROM files "
      "WHERE import_content_sha256 IS NULL OR import_source_size IS NULL");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<MissingProvenanceRow> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    rows.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_optional_text(2), stmt->get_optional_text(3),
                    stmt->get_optional_int64(4), stmt->get_optional_text(5)});
  }
  return rows;
}

// What can be learned about one row from its source, its segments or its stored medium.
struct Recovered {
  std::optional<std::string> hash;
  std::optional<SourceFileMeta> meta;
};

// The first hash found wins, in this order: the recorded one, the source file, the segments of a
// text file, the stored medium. Failures along the way are not reported; they just leave the field
// empty for the next step.
Recovered recover_provenance(storage::Connection& conn, const fs::path& app_data_root, const MissingProvenanceRow& row) {
  Recovered r{row.content_sha256, std::nullopt};
  // A relative source path would name something under the working directory: not a source.
  if (row.source_path && fs::path(*row.source_path).is_absolute() && is_existing_regular_file(*row.source_path)) {
    // The metadata is read even when a hash is already recorded, because the row may have been
    // selected for its missing size.
    if (auto meta = source_file_meta(*row.source_path)) r.meta = *meta;
    if (!r.hash)
      if (auto h = file_sha256_hex(*row.source_path)) r.hash = *h;
  }
  if (!r.hash && row.file_type == "text") {
    auto fp = segments_fingerprint_from_db(conn, row.id);
    if (fp && *fp) r.hash = **fp;
  }
  if (!r.hash && row.audio_path) {
    if (auto medium = media_base::dir::resolve_audio_path(app_data_root, *row.audio_path)) {
      // The medium's size and time stand in only when the source gave none.
      if (!r.meta)
        if (auto meta = source_file_meta(*medium)) r.meta = *meta;
      if (auto h = file_sha256_hex(*medium)) r.hash = *h;
    }
  }
  return r;
}

constexpr std::string_view kStoppedForExit = "stopped by the program's end";

std::expected<void, std::string> backfill_rows(storage::Connection& conn, const fs::path& app_data_root,
                                               const std::vector<MissingProvenanceRow>& rows) {
  for (const auto& row : rows) {
    // Checked between rows, so a file already being hashed is finished before the pass stops.
    if (utils::stop_request::stop_requested()) return std::unexpected(std::string(kStoppedForExit));
    Recovered r = recover_provenance(conn, app_data_root, row);
    // Nothing is written without a hash; the row keeps its NULL and is picked up again by a later
    // pass.
    if (!r.hash) continue;
    // A size that cannot be learned is written as the recorded one or 0, not NULL. With hash and
    // size both set, the row no longer meets the condition in files_missing_provenance.
    std::int64_t size = r.meta ? static_cast<std::int64_t>(r.meta->size) : row.source_size.value_or(0);
    std::int64_t modified_ms = r.meta ? r.meta->modified_ms : 0;
    auto updated = conn.execute(
        "UPDATE files SET import_content_sha256 = ?1, import_source_size = ?2, import_source_modified_ms = ?3 "
        "WHERE id = ?4",
        *r.hash, size, modified_ms, row.id);
    if (!updated) return std::unexpected(updated.error().message);
  }
  return {};
}

// The passes started in this process; never destroyed, so that a process ending without
// end_backfills_for_exit (a test binary) does not end on a thread still joinable.
struct RunningBackfills {
  std::mutex mutex;
  std::vector<std::thread> threads;
};
RunningBackfills& running_backfills() {
  // A function-local static is initialized once even when threads arrive together.
  static auto* running = new RunningBackfills();
  return *running;
}

void report_backfill_failure(std::string_view message) {
  std::cerr << fmt::format("[db] backfill_files_import_provenance: {}\n", message) << std::flush;
}

}  // namespace

std::string normalize_import_source_path(std::string_view path) {
  // canonical resolves symbolic links, "." and "..", so different spellings of one file compare
  // equal. It needs an existing path; for a missing one the trimmed text is used as given.
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return utils::text::trim(path);
  return utils::text::to_valid_utf8(canonical.native());
}

std::expected<SourceFileMeta, std::string> source_file_meta(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(read_failed(errno));
  if (st.st_mtim.tv_sec < 0)
    return std::unexpected(std::string("读取文件时间失败: second time provided was later than self"));
  // Seconds and nanoseconds are joined into whole milliseconds, the rest being cut off: 12 s and
  // 345678901 ns give 12000 + 345 = 12345.
  return SourceFileMeta{static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000};
}

std::expected<ImportProvenance, std::string> import_provenance_for_src(std::string_view path) {
  fs::path p{std::string(path)};
  if (!is_existing_regular_file(p)) return std::unexpected(fmt::format("源文件不存在: {}", path));
  auto meta = source_file_meta(p);
  if (!meta) return std::unexpected(meta.error());
  // Normalized the same way as in the duplicate check, which compares the stored path for exact
  // equality.
  std::string normalized = normalize_import_source_path(path);
  auto hash = file_sha256_hex(p);
  if (!hash) return std::unexpected(hash.error());
  return ImportProvenance{std::move(normalized), std::move(*hash), meta->size, meta->modified_ms};
}

std::string import_file_display_name(std::string_view path, bool is_text) {
  std::string_view name = file_name_of(path);
  if (!is_valid_utf8(name)) name = {};
  // Only the last extension goes: "talk.final.mp3" becomes "talk.final". Without a dot rfind gives
  // npos and the name stays whole; ".srt" leaves nothing and gets the placeholder.
  name = name.substr(0, name.rfind('.'));
  std::string trimmed = utils::text::trim(name);
  if (!trimmed.empty()) return trimmed;
  return is_text ? "未命名文本" : "未命名音频";
}

std::optional<std::string> import_file_extension(std::string_view path) {
  std::string_view name = file_name_of(path);
  auto dot = name.rfind('.');
  // No dot, only a leading dot as in ".srt", and a trailing dot as in "a." all mean no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (!is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::expected<std::string, std::string> file_sha256_hex(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs started while the file is being hashed.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(read_failed(errno));
  auto sha = utils::crypto::Digest::start(utils::crypto::DigestAlgorithm::sha256);
  if (!sha) return std::unexpected(std::move(sha.error()));
  // Reading in pieces keeps memory use constant however large the medium is.
  std::vector<char> buffer(kHashChunkBytes);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal may interrupt the read before any data arrived; that is no failure, so the read
      // is repeated.
      if (errno == EINTR) continue;
      return std::unexpected(read_failed(errno));
    }
    if (n == 0) break;
    sha->update({buffer.data(), static_cast<std::size_t>(n)});
  }
  auto digest = sha->finish();
  if (!digest) return std::unexpected(std::move(digest.error()));
  return utils::crypto::to_hex(*digest);
}

// Index, times and text all enter the hash in the order given, so the same segments in another
// order give another fingerprint. Unlike the functions that return std::expected, this one throws
// when the digest fails.
std::string segments_content_fingerprint(std::span<const types::SegmentDto> segments) {
  Sha256 sha;
  std::string part;
  for (const auto& s : segments) {
    part.clear();
    // Segment 1 from 0 to 1.5 s with the text "Hi" is fed as "1|0.000000|1.500000|Hi", a line
    // break, "---" and a line break. Recorded fingerprints depend on this exact form, so changing
    // it would stop them from matching.
    fmt::format_to(std::back_inserter(part), "{}|{:.6f}|{:.6f}|{}\n---\n", s.idx, s.start_sec, s.end_sec, s.text);
    sha.update(part.data(), part.size());
  }
  return sha.hex();
}

std::expected<std::optional<std::string>, std::string> segments_fingerprint_from_db(storage::Connection& conn,
                                                                                   const std::string& file_id) {
  // The order is part of the fingerprint, so ORDER BY is needed to get the same value on each
  // call.
  auto stmt = conn.prepare("SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 ORDER BY idx ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(file_id); !b) return std::unexpected(b.error().message);
  std::vector<types::SegmentDto> segments;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    types::SegmentDto s;
    s.idx = static_cast<std::int32_t>(stmt->get_int64(0));
    s.start_sec = stmt->get_double(1);
    s.end_sec = stmt->get_double(2);
    s.text = stmt->get_text(3);
    segments.push_back(std::move(s));
  }
  // Without this, all files with no segments would share the hash of empty input and count as
  // equal to each other.
  if (segments.empty()) return std::nullopt;
  return segments_content_fingerprint(segments);
}

std::expected<void, std::string> backfill_files_import_provenance(storage::Connection& conn,
                                                                  const fs::path& app_data_root) {
  auto rows = files_missing_provenance(conn);
  if (!rows) return std::unexpected(rows.error());
  return backfill_rows(conn, app_data_root, *rows);
}

void spawn_import_provenance_backfill(const std::shared_ptr<storage::Pool>& pool, const fs::path& app_data_root) {
  auto conn = pool->get();
  if (!conn) {
    report_backfill_failure(fmt::format("pool get failed: {}", conn.error()));
    return;
  }
  // The rows are read on the caller's thread, so this call waits for the query but not for any
  // hashing, and no thread is started when nothing is missing.
  auto rows = files_missing_provenance(**conn);
  if (!rows) {
    report_backfill_failure(rows.error());
    return;
  }
  if (rows->empty()) return;
  // The thread takes over the connection, the root and the rows by value, so nothing it uses
  // depends on this call's locals. The connection is held until the pass ends.
  std::thread pass([conn = std::move(*conn), root = app_data_root, rows = std::move(*rows)]() mutable {
    // Tests hold the pass before its first file, until the program's stop request.
    utils::test_hold::hold_while_marked("KERNO_TEST_HOLD_PROVENANCE_BACKFILL",
                                        [] { return !utils::stop_request::stop_requested(); });
    if (auto r = backfill_rows(*conn, root, rows); !r) report_backfill_failure(r.error());
  });
  std::lock_guard lock(running_backfills().mutex);
  // The thread is handed to the shared list because destroying a std::thread that is still
  // joinable ends the process.
  running_backfills().threads.push_back(std::move(pass));
}

void end_backfills_for_exit() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(running_backfills().mutex);
    // The list is emptied under the lock but joined outside it, so the mutex is not held while
    // waiting, and a second call finds nothing left to join. The stop should be requested
    // beforehand; without it the join waits until each pass has gone through all its rows.
    threads.swap(running_backfills().threads);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace kerno::storage::import_provenance
