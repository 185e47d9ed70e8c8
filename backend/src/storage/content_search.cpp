#include "storage/content_search.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "storage/content_index_query.hpp"
#include "utils/text.hpp"

namespace kerno::storage::content_search {

namespace {

using welcome_search_cmd::like_condition;

// Files newest-changed first; files changed at the same instant in id order, so their
// hits of equal idx are too.
constexpr const char* kFilesByChangeSql =
    "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms FROM files f JOIN projects p ON p.id = f.project_id "
    "ORDER BY f.updated_at_ms DESC, f.id ASC";

constexpr const char* kFileSegmentCountSql = "SELECT count(*) FROM segments WHERE file_id = ?1";

const std::string kFileHitsSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 AND {} ORDER BY idx ASC LIMIT ?3",
    like_condition("text", "?2"));

// The index's candidates in id order, the owner of one, and the ids of a file from one on.
constexpr const char* kCandidateIdsSql = "SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?1";
constexpr const char* kOwnerSql = "SELECT file_id FROM segments WHERE id = ?1";
constexpr const char* kFileIdsFromSql = "SELECT id FROM segments WHERE file_id = ?1 AND id > ?2 ORDER BY id LIMIT ?3";
// The most ids of one file walked to find where its run of consecutive ids ends.
constexpr std::int64_t kRunWalk = 4096;

constexpr const char* kFileByIdSql =
    "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms FROM files f JOIN projects p ON p.id = f.project_id "
    "WHERE f.id = ?1";

const std::string kCandidateHitSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE id = ?1 AND {}", like_condition("text", "?2"));

struct FileRef {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
};

// A statement reading (idx, start_sec, end_sec, text) rows: each row becomes a hit of `file`.
std::expected<void, std::string> append_hits(storage::Statement& stmt, const FileRef& file, const std::string& query,
                                             Hits& out) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return {};
    auto snip = welcome_search_cmd::content_snippet(stmt.get_text(3), query);
    out.push_back({file.project_id, file.project_name, file.file_id, file.file_name, stmt.get_int64(0),
                   stmt.get_double(1), stmt.get_double(2), std::move(snip.text), snip.char_start, snip.char_end});
  }
}

FileRef file_ref(const storage::Statement& row) {
  return FileRef{row.get_text(0), row.get_text(1), row.get_text(2), row.get_text(3), row.get_int64(4)};
}

// The hits so far, at most `wanted`, gathered a group of files changed at the same instant
// at a time: a group's hits are ordered by idx (files in id order within one idx) and cut
// at the limit.
class HitList {
 public:
  explicit HitList(std::size_t wanted) : wanted_(wanted) {}

  bool full() const { return hits_.size() >= wanted_; }
  // The change time of the last group read: every file changed at or after it was read.
  std::optional<std::int64_t> read_down_to() const { return read_down_to_; }

  // `read(file, remaining, out)` appends the file's hits, at least its first `remaining` by idx.
  template <class Read>
  std::expected<void, std::string> read_group(std::span<const FileRef> group, Read&& read) {
    std::size_t remaining = wanted_ - hits_.size();
    Hits group_hits;
    for (const auto& file : group)
      if (auto r = read(file, remaining, group_hits); !r) return r;
    std::stable_sort(group_hits.begin(), group_hits.end(),
                     [](const auto& a, const auto& b) { return a.segment_idx < b.segment_idx; });
    if (group_hits.size() > remaining) group_hits.resize(remaining);
    std::move(group_hits.begin(), group_hits.end(), std::back_inserter(hits_));
    if (!group.empty()) read_down_to_ = group.front().updated_at_ms;
    return {};
  }

  Hits take() { return std::move(hits_); }

 private:
  std::size_t wanted_;
  std::optional<std::int64_t> read_down_to_;
  Hits hits_;
};

// Every file, newest-changed first, read from the database a group at a time.
class FileCursor {
 public:
  static std::expected<FileCursor, std::string> open(storage::Connection& conn) {
    auto files = conn.prepare(kFilesByChangeSql);
    if (!files) return std::unexpected(files.error().message);
    return FileCursor(std::move(*files));
  }

  // The next group; empty at the end. The files are sorted when first asked for.
  std::expected<std::vector<FileRef>, std::string> next_group() {
    if (!put_back_.empty()) return std::exchange(put_back_, {});
    if (!started_) {
      started_ = true;
      if (auto r = read_ahead(); !r) return std::unexpected(r.error());
    }
    std::vector<FileRef> group;
    while (ahead_ && (group.empty() || ahead_->updated_at_ms == group.front().updated_at_ms)) {
      group.push_back(std::move(*ahead_));
      if (auto r = read_ahead(); !r) return std::unexpected(r.error());
    }
    return group;
  }

  // The group comes again from the next call.
  void put_back(std::vector<FileRef> group) { put_back_ = std::move(group); }

 private:
  explicit FileCursor(storage::Statement files) : files_(std::move(files)) {}

  std::expected<void, std::string> read_ahead() {
    ahead_.reset();
    auto row = files_.step();
    if (!row) return std::unexpected(row.error().message);
    if (*row) ahead_ = file_ref(files_);
    return {};
  }

  storage::Statement files_;
  bool started_ = false;
  std::optional<FileRef> ahead_;
  std::vector<FileRef> put_back_;
};

// Reads a file's segments with LIKE, stopping at the limit.
class FileScan {
 public:
  static std::expected<FileScan, std::string> open(storage::Connection& conn, const std::string& query) {
    auto stmt = conn.prepare(kFileHitsSql);
    if (!stmt) return std::unexpected(stmt.error().message);
    return FileScan(std::move(*stmt), query);
  }

  std::expected<void, std::string> operator()(const FileRef& file, std::size_t remaining, Hits& out) {
    stmt_.reset();
    if (auto b = stmt_.bind_all(file.file_id, pattern_, static_cast<std::int64_t>(remaining)); !b)
      return std::unexpected(b.error().message);
    return append_hits(stmt_, file, *query_, out);
  }

 private:
  FileScan(storage::Statement stmt, const std::string& query)
      : stmt_(std::move(stmt)), query_(&query), pattern_(welcome_search_cmd::like_pattern(query)) {}
  storage::Statement stmt_;
  const std::string* query_;
  std::string pattern_;
};

// Reads the cursor's files group by group until the list is full, the files end, or (with
// a budget) the next group would take the segments read past `budget`; the first group is
// always read.
std::expected<void, std::string> read_files(storage::Connection& conn, FileCursor& cursor, FileScan& scan, HitList& hits,
                                            std::optional<std::size_t> budget) {
  auto count = conn.prepare(kFileSegmentCountSql);
  if (!count) return std::unexpected(count.error().message);
  std::size_t read = 0;
  while (!hits.full()) {
    auto group = cursor.next_group();
    if (!group) return std::unexpected(group.error());
    if (group->empty()) return {};
    if (budget) {
      std::size_t segments = 0;
      for (const auto& file : *group) {
        count->reset();
        if (auto b = count->bind_all(file.file_id); !b) return std::unexpected(b.error().message);
        auto row = count->step();
        if (!row) return std::unexpected(row.error().message);
        segments += *row ? static_cast<std::size_t>(count->get_int64(0)) : 0;
      }
      if (read > 0 && read + segments > *budget) {
        cursor.put_back(std::move(*group));
        return {};
      }
      read += segments;
    }
    if (auto r = hits.read_group(*group, scan); !r) return r;
  }
  return {};
}

// The index's candidates of a query, listed first (the index alone) and then grouped by file.
// They come in id order, and a file's segments mostly hold consecutive ids, so a run of one
// file's consecutive ids costs one lookup of its owner and a walk of the file's index entries
// instead of a lookup per candidate.
class CandidateFiles {
 public:
  using ByFile = std::unordered_map<std::string, std::vector<std::int64_t>>;

  static std::expected<CandidateFiles, std::string> open(storage::Connection& conn, const std::string& match) {
    auto ids = conn.prepare(kCandidateIdsSql);
    if (!ids) return std::unexpected(ids.error().message);
    if (auto b = ids->bind_all(match); !b) return std::unexpected(b.error().message);
    auto owner = conn.prepare(kOwnerSql);
    if (!owner) return std::unexpected(owner.error().message);
    auto run = conn.prepare(kFileIdsFromSql);
    if (!run) return std::unexpected(run.error().message);
    return CandidateFiles(std::move(*ids), std::move(*owner), std::move(*run));
  }

  // Lists at most `count` more candidates; true once every candidate was listed.
  std::expected<bool, std::string> read(std::size_t count) {
    for (std::size_t n = 0; !done_ && n < count; ++n) {
      auto row = ids_.step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) done_ = true;
      else listed_.push_back(ids_.get_int64(0));
    }
    return done_;
  }

  // The candidates listed so far, by file.
  std::expected<std::reference_wrapper<ByFile>, std::string> by_file() {
    for (; grouped_ < listed_.size(); ++grouped_) {
      const std::int64_t id = listed_[grouped_];
      if (!run_ || id > run_end_)
        if (auto r = find_run(id); !r) return std::unexpected(r.error());
      if (run_) run_->push_back(id);
    }
    return std::ref(by_file_);
  }

 private:
  CandidateFiles(storage::Statement ids, storage::Statement owner, storage::Statement run)
      : ids_(std::move(ids)), owner_(std::move(owner)), run_ids_(std::move(run)) {}

  // The file holding segment `id` and the end of the run of that file's consecutive ids from
  // it: every id of the run is the file's, so every candidate up to its end is too.
  std::expected<void, std::string> find_run(std::int64_t id) {
    run_ = nullptr;
    owner_.reset();
    if (auto b = owner_.bind_all(id); !b) return std::unexpected(b.error().message);
    auto row = owner_.step();
    if (!row) return std::unexpected(row.error().message);
    // An index entry without its row cannot be a hit.
    if (!*row) return {};
    const std::string file = owner_.get_text(0);
    run_end_ = id;
    run_ids_.reset();
    if (auto b = run_ids_.bind_all(file, id, kRunWalk); !b) return std::unexpected(b.error().message);
    for (;;) {
      auto next = run_ids_.step();
      if (!next) return std::unexpected(next.error().message);
      if (!*next || run_ids_.get_int64(0) != run_end_ + 1) break;
      ++run_end_;
    }
    run_ = &by_file_[file];
    return {};
  }

  storage::Statement ids_;
  storage::Statement owner_;
  storage::Statement run_ids_;
  std::vector<std::int64_t> listed_;
  std::size_t grouped_ = 0;
  ByFile by_file_;
  std::vector<std::int64_t>* run_ = nullptr;
  std::int64_t run_end_ = 0;
  bool done_ = false;
};

// Reads, newest-changed first, only the files holding candidates that changed before
// everything read so far, and in them only the candidates, each checked with LIKE.
std::expected<void, std::string> read_candidates(storage::Connection& conn, const std::string& query,
                                                 CandidateFiles::ByFile& by_file, HitList& hits) {
  auto by_id = conn.prepare(kFileByIdSql);
  if (!by_id) return std::unexpected(by_id.error().message);
  std::vector<FileRef> files;
  for (const auto& [file_id, ids] : by_file) {
    by_id->reset();
    if (auto b = by_id->bind_all(file_id); !b) return std::unexpected(b.error().message);
    auto row = by_id->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) continue;
    FileRef file = file_ref(*by_id);
    if (!hits.read_down_to() || file.updated_at_ms < *hits.read_down_to()) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const FileRef& a, const FileRef& b) {
    return a.updated_at_ms != b.updated_at_ms ? a.updated_at_ms > b.updated_at_ms : a.file_id < b.file_id;
  });

  auto stmt = conn.prepare(kCandidateHitSql);
  if (!stmt) return std::unexpected(stmt.error().message);
  const std::string pattern = welcome_search_cmd::like_pattern(query);
  auto read = [&](const FileRef& file, std::size_t, Hits& out) -> std::expected<void, std::string> {
    for (std::int64_t id : by_file.at(file.file_id)) {
      stmt->reset();
      if (auto b = stmt->bind_all(id, pattern); !b) return std::unexpected(b.error().message);
      if (auto r = append_hits(*stmt, file, query, out); !r) return r;
    }
    return {};
  };
  std::span<const FileRef> rest(files);
  while (!rest.empty() && !hits.full()) {
    std::size_t n = 1;
    while (n < rest.size() && rest[n].updated_at_ms == rest.front().updated_at_ms) ++n;
    if (auto r = hits.read_group(rest.first(n), read); !r) return r;
    rest = rest.subspan(n);
  }
  return {};
}

}  // namespace

std::expected<Hits, std::string> search(storage::Connection& conn, const std::string& query, std::size_t wanted,
                                        const Budget& budget) {
  HitList hits(wanted);
  if (hits.full()) return hits.take();
  auto cursor = FileCursor::open(conn);
  if (!cursor) return std::unexpected(cursor.error());
  auto scan = FileScan::open(conn, query);
  if (!scan) return std::unexpected(scan.error());
  auto probe_newest_files = [&] { return read_files(conn, *cursor, *scan, hits, budget.probe_segments); };

  namespace index = storage::content_index_query;
  // Listing the trigrams of a common short query costs more than reading a few files.
  const bool short_query = utils::text::char_count(query) <= 2;
  if (short_query) {
    if (auto r = probe_newest_files(); !r) return std::unexpected(r.error());
    if (hits.full()) return hits.take();
  }
  auto plan = index::plan_candidates(conn, query, budget.short_query_terms);
  if (!plan) return std::unexpected(plan.error());
  if (plan->kind == index::CandidatePlan::Kind::None) return hits.take();
  if (plan->kind == index::CandidatePlan::Kind::Scan) {
    if (auto r = read_files(conn, *cursor, *scan, hits, std::nullopt); !r) return std::unexpected(r.error());
    return hits.take();
  }
  auto candidates = CandidateFiles::open(conn, plan->match);
  if (!candidates) return std::unexpected(candidates.error());
  auto all_read = candidates->read(budget.candidate_cap);
  if (!all_read) return std::unexpected(all_read.error());
  // A common term: the newest files likely hold the limit.
  if (!*all_read && !short_query) {
    if (auto r = probe_newest_files(); !r) return std::unexpected(r.error());
    if (hits.full()) return hits.take();
  }
  if (!*all_read)
    if (auto r = candidates->read(std::numeric_limits<std::size_t>::max()); !r) return std::unexpected(r.error());
  auto by_file = candidates->by_file();
  if (!by_file) return std::unexpected(by_file.error());
  if (auto r = read_candidates(conn, query, *by_file, hits); !r) return std::unexpected(r.error());
  return hits.take();
}

}  // namespace kerno::storage::content_search
