/*
 * Finds the segments that contain a query, newest-changed files first, until enough hits are
 * gathered. A search first scans the newest files within a budget, and only if that is not enough
 * asks the index for a plan, which ends the search, narrows the rest to candidates or leaves it to
 * a scan. These stages advance one shared walk that holds both its place among the files and the
 * hits so far, so a later stage goes on where the earlier one stopped. The two readers plug into
 * the walk as callables.
 */
#include "project/content_search.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <iterator>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "project/content_index_query.hpp"

namespace kerno::project::content_search {

namespace {

using welcome_search_cmd::like_condition;
using welcome_search_cmd::WelcomeContentSearchHit;

// Files newest-changed first; files changed at the same instant in id order, so their
// hits of equal idx are too.
constexpr const char* kFilesByChangeSql =
    "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms FROM files f JOIN projects p ON p.id = f.project_id "
    "ORDER BY f.updated_at_ms DESC, f.id ASC";

constexpr const char* kFileSegmentCountSql = "SELECT count(*) FROM segments WHERE file_id = ?1";

// The order and the limit together keep a file's first matches by idx, which is what the walk
// requires of a reader.
const std::string kFileHitsSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 AND {} ORDER BY idx ASC LIMIT ?3",
    like_condition("text", "?2"));

// The rowids of segments_fts are segment ids. The limit sits on the index query, so no more than
// that many candidates are looked up.
constexpr const char* kCandidatesSql =
    "SELECT file_id, id FROM segments WHERE id IN "
    "(SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?1 LIMIT ?2)";

// A candidate that fails the LIKE yields no row and so no hit.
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
std::expected<void, std::string> append_hits(db::Statement& stmt, const FileRef& file, const std::string& query,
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

// Files newest-changed first, read from the database as they are needed, one group of
// files changed at the same instant at a time; a group's hits are ordered by idx (files in
// id order within one idx) and cut at the limit.
class NewestFirst {
 public:
  // Reads the first file ahead at once, because finished() and next_group() rely on ahead_ being
  // filled.
  static std::expected<NewestFirst, std::string> open(db::Connection& conn, std::size_t wanted) {
    auto files = conn.prepare(kFilesByChangeSql);
    if (!files) return std::unexpected(files.error().message);
    NewestFirst walk(std::move(*files), wanted);
    if (auto r = walk.read_ahead(); !r) return std::unexpected(r.error());
    return walk;
  }

  // A group that was fetched but not yet read keeps the walk unfinished. With wanted 0 the walk is
  // finished from the start.
  bool finished() const { return (group_.empty() && !ahead_) || hits_.size() >= wanted_; }

  // The files of the next group (the walk is not finished).
  std::expected<std::span<const FileRef>, std::string> next_group() {
    // Fetches only when no group is waiting, so a caller can look at a group and read_next_group
    // still gets the same one. With an empty group in an unfinished walk, ahead_ is set, which the
    // next line needs.
    if (group_.empty()) {
      std::int64_t at = ahead_->updated_at_ms;
      while (ahead_ && ahead_->updated_at_ms == at) {
        group_.push_back(std::move(*ahead_));
        if (auto r = read_ahead(); !r) return std::unexpected(r.error());
      }
    }
    return std::span<const FileRef>(group_);
  }

  // `read(file, remaining, out)` appends the file's hits, at least its first `remaining` by idx.
  template <class Read>
  std::expected<void, std::string> read_next_group(Read&& read) {
    if (auto g = next_group(); !g) return std::unexpected(g.error());
    // Cannot wrap below zero, since an unfinished walk has fewer hits than wanted.
    std::size_t remaining = wanted_ - hits_.size();
    Hits group_hits;
    // Each file is asked for the full remainder, since all the hits kept could come from one file.
    // With 3 remaining and files A and B both matching at idx 0, 1 and 2, six hits are read and
    // A0, B0, A1 are kept.
    for (const auto& file : group_)
      if (auto r = read(file, remaining, group_hits); !r) return r;
    // The files were read in id order; a stable sort keeps that order among hits of equal idx.
    std::stable_sort(group_hits.begin(), group_hits.end(),
                     [](const auto& a, const auto& b) { return a.segment_idx < b.segment_idx; });
    if (group_hits.size() > remaining) group_hits.resize(remaining);
    std::move(group_hits.begin(), group_hits.end(), std::back_inserter(hits_));
    // Clearing the group marks it as read, so the next call fetches a new one.
    group_.clear();
    return {};
  }

  template <class Read>
  std::expected<void, std::string> read_all(Read&& read) {
    while (!finished())
      if (auto r = read_next_group(read); !r) return r;
    return {};
  }

  // From now on, files whose id fails `keep` are passed over.
  std::expected<void, std::string> keep_only(std::function<bool(const std::string& file_id)> keep) {
    keep_ = std::move(keep);
    // A group may already be waiting, left by probe, and ahead_ was read before the filter
    // existed, so both are checked here. Later files are checked in read_ahead.
    std::erase_if(group_, [&](const FileRef& f) { return !keep_(f.file_id); });
    if (ahead_ && !keep_(ahead_->file_id)) return read_ahead();
    return {};
  }

  // Moves the hits out, so it must be the last call on the walk.
  Hits take() { return std::move(hits_); }

 private:
  NewestFirst(db::Statement files, std::size_t wanted) : files_(std::move(files)), wanted_(wanted) {}

  // Leaves ahead_ empty at the end of the files. It is called only on opening or while ahead_ held
  // a file, so the statement is not stepped again after its last row.
  std::expected<void, std::string> read_ahead() {
    ahead_.reset();
    for (;;) {
      auto row = files_.step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) return {};
      std::string file_id = files_.get_text(2);
      if (keep_ && !keep_(file_id)) continue;
      ahead_ = FileRef{files_.get_text(0), files_.get_text(1), std::move(file_id), files_.get_text(3),
                       files_.get_int64(4)};
      return {};
    }
  }

  db::Statement files_;
  std::size_t wanted_;
  // Files of one change time, fetched but not yet read.
  std::vector<FileRef> group_;
  // The first file after group_; a group's end shows only when a file with another time has been
  // read.
  std::optional<FileRef> ahead_;
  std::function<bool(const std::string&)> keep_;
  Hits hits_;
};

// Reads a file's segments with LIKE, stopping at the limit.
class FileScan {
 public:
  static std::expected<FileScan, std::string> open(db::Connection& conn, const std::string& query) {
    auto stmt = conn.prepare(kFileHitsSql);
    if (!stmt) return std::unexpected(stmt.error().message);
    return FileScan(std::move(*stmt), query);
  }

  std::expected<void, std::string> operator()(const FileRef& file, std::size_t remaining, Hits& out) {
    // The statement is reused for each file and must be reset before new values are bound.
    stmt_.reset();
    if (auto b = stmt_.bind_all(file.file_id, pattern_, static_cast<std::int64_t>(remaining)); !b)
      return std::unexpected(b.error().message);
    return append_hits(stmt_, file, *query_, out);
  }

 private:
  FileScan(db::Statement stmt, const std::string& query)
      : stmt_(std::move(stmt)), query_(&query), pattern_(welcome_search_cmd::like_pattern(query)) {}
  db::Statement stmt_;
  // Not owned: the query must outlive the reader, which needs it for the snippets.
  const std::string* query_;
  std::string pattern_;
};

// Reads only the index's candidates of a file, checking each with the same LIKE.
class CandidateRead {
 public:
  // None when the index has more than `cap` candidates.
  static std::expected<std::optional<CandidateRead>, std::string> open(db::Connection& conn, const std::string& query,
                                                                       const std::string& match, std::size_t cap) {
    auto list = conn.prepare(kCandidatesSql);
    if (!list) return std::unexpected(list.error().message);
    // Asks for one row more than the cap to tell a full list from one that is too long. With cap
    // 2, a third row returns none below, while exactly two rows are accepted.
    if (auto b = list->bind_all(match, static_cast<std::int64_t>(cap) + 1); !b)
      return std::unexpected(b.error().message);
    std::unordered_map<std::string, std::vector<std::int64_t>> by_file;
    std::vector<std::int64_t>* last = nullptr;
    std::string last_file;
    for (std::size_t rows = 0;; ++rows) {
      auto row = list->step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) break;
      if (rows == cap) return std::nullopt;
      // Candidates come in id order, mostly a file's run after another.
      std::string file = list->get_text(0);
      if (!last || file != last_file) {
        // The pointer stays valid as the map grows, because unordered_map does not move its
        // elements on a rehash. It saves a lookup for each row of a run.
        last = &by_file[file];
        last_file = std::move(file);
      }
      last->push_back(list->get_int64(1));
    }
    auto stmt = conn.prepare(kCandidateHitSql);
    if (!stmt) return std::unexpected(stmt.error().message);
    return CandidateRead(std::move(*stmt), query, std::move(by_file));
  }

  bool has_candidates(const std::string& file_id) const { return by_file_.contains(file_id); }

  // Ignores the remaining count: the ids need not follow idx, so stopping early could lose an
  // earlier segment. The walk sorts and cuts the group afterwards.
  std::expected<void, std::string> operator()(const FileRef& file, std::size_t, Hits& out) {
    // at() throws for a file without candidates, so the walk must first be narrowed with
    // has_candidates.
    for (std::int64_t id : by_file_.at(file.file_id)) {
      stmt_.reset();
      if (auto b = stmt_.bind_all(id, pattern_); !b) return std::unexpected(b.error().message);
      if (auto r = append_hits(stmt_, file, *query_, out); !r) return r;
    }
    return {};
  }

 private:
  CandidateRead(db::Statement stmt, const std::string& query,
                std::unordered_map<std::string, std::vector<std::int64_t>> by_file)
      : stmt_(std::move(stmt)),
        query_(&query),
        pattern_(welcome_search_cmd::like_pattern(query)),
        by_file_(std::move(by_file)) {}
  db::Statement stmt_;
  const std::string* query_;
  std::string pattern_;
  std::unordered_map<std::string, std::vector<std::int64_t>> by_file_;
};

// Reads the rest of the walk among the index's candidates; false (nothing read) when there
// are more than `cap`.
std::expected<bool, std::string> read_candidates(db::Connection& conn, const std::string& query,
                                                 const std::string& match, std::size_t cap, NewestFirst& walk) {
  auto read = CandidateRead::open(conn, query, match, cap);
  if (!read) return std::unexpected(read.error());
  // The walk has not been touched yet, so the caller can still scan the rest.
  if (!*read) return false;
  auto& candidates = **read;
  // The filter refers to candidates, which ends with this function, while the walk keeps the
  // filter. After this call the walk may only give up its hits, not read further.
  if (auto r = walk.keep_only([&](const std::string& id) { return candidates.has_candidates(id); }); !r)
    return std::unexpected(r.error());
  if (auto r = walk.read_all(candidates); !r) return std::unexpected(r.error());
  return true;
}

// Reads whole groups of the newest files while their segments stay within `budget`
// (the first group always).
std::expected<void, std::string> probe(db::Connection& conn, FileScan& scan, NewestFirst& walk,
                                       std::size_t budget) {
  auto count = conn.prepare(kFileSegmentCountSql);
  if (!count) return std::unexpected(count.error().message);
  std::size_t read = 0;
  while (!walk.finished()) {
    // Only looks at the group; if it is too large for the budget, it stays waiting in the walk for
    // the next stage.
    auto group = walk.next_group();
    if (!group) return std::unexpected(group.error());
    std::size_t segments = 0;
    for (const auto& file : *group) {
      count->reset();
      if (auto b = count->bind_all(file.file_id); !b) return std::unexpected(b.error().message);
      auto row = count->step();
      if (!row) return std::unexpected(row.error().message);
      segments += *row ? static_cast<std::size_t>(count->get_int64(0)) : 0;
    }
    // Groups without segments leave read at 0, so the first group that has any is read whatever
    // its size. With budget 100 and groups of 80 and 30 segments, the first is read and the second
    // is left, as 110 exceeds 100.
    if (read > 0 && read + segments > budget) return {};
    read += segments;
    if (auto r = walk.read_next_group(scan); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<Hits, std::string> search(db::Connection& conn, const std::string& query, std::size_t wanted,
                                        const Budget& budget) {
  auto walk = NewestFirst::open(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  auto scan = FileScan::open(conn, query);
  if (!scan) return std::unexpected(scan.error());
  if (auto r = probe(conn, *scan, *walk, budget.probe_segments); !r) return std::unexpected(r.error());
  // Enough hits or no files left: the index is not consulted.
  if (walk->finished()) return walk->take();

  namespace index = content_index_query;
  auto plan = index::plan_candidates(conn, query, budget.short_query_terms);
  if (!plan) return std::unexpected(plan.error());
  // The plan rules out further reading, so the probe's hits are the whole result.
  if (plan->kind == index::CandidatePlan::Kind::None) return walk->take();
  if (plan->kind == index::CandidatePlan::Kind::Match) {
    auto done = read_candidates(conn, query, plan->match, budget.candidate_cap, *walk);
    if (!done) return std::unexpected(done.error());
    // False means more candidates than the cap, and the search falls through to the scan.
    if (*done) return walk->take();
  }
  // Goes on after the files the probe has read, so no file is scanned twice.
  if (auto r = walk->read_all(*scan); !r) return std::unexpected(r.error());
  return walk->take();
}

// Uses neither budget nor index: it scans file by file until the limit is reached or the files run
// out.
std::expected<Hits, std::string> search_by_scan(db::Connection& conn, const std::string& query, std::size_t wanted) {
  auto walk = NewestFirst::open(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  auto scan = FileScan::open(conn, query);
  if (!scan) return std::unexpected(scan.error());
  if (auto r = walk->read_all(*scan); !r) return std::unexpected(r.error());
  return walk->take();
}

std::expected<Hits, std::string> search_in_candidates(db::Connection& conn, const std::string& query,
                                                      const std::string& match, std::size_t wanted) {
  auto walk = NewestFirst::open(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  // The largest cap that still leaves room for the one added to it when the candidate limit is
  // bound.
  auto done = read_candidates(conn, query, match, std::numeric_limits<std::int64_t>::max() - 1, *walk);
  if (!done) return std::unexpected(done.error());
  return walk->take();
}

}  // namespace kerno::project::content_search
