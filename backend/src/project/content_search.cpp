#include "project/content_search.hpp"

#include <algorithm>
#include <cstdint>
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

const std::string kFileHitsSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 AND {} ORDER BY idx ASC LIMIT ?3",
    like_condition("text", "?2"));

constexpr const char* kCandidatesSql =
    "SELECT file_id, id FROM segments WHERE id IN (SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?1)";

const std::string kCandidateHitSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE id = ?1 AND {}", like_condition("text", "?2"));

struct FileRef {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
};

std::expected<std::vector<FileRef>, std::string> files_by_change(db::Connection& conn) {
  auto stmt = conn.prepare(kFilesByChangeSql);
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<FileRef> files;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return files;
    files.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_int64(4)});
  }
}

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

// Files newest-changed first, one group of files changed at the same instant at a time;
// a group's hits are ordered by idx (files in id order within one idx) and cut at the limit.
class NewestFirst {
 public:
  NewestFirst(std::vector<FileRef> files, std::size_t wanted) : files_(std::move(files)), wanted_(wanted) {}

  bool finished() const { return next_ >= files_.size() || hits_.size() >= wanted_; }

  std::span<const FileRef> next_group() const {
    std::size_t end = next_;
    while (end < files_.size() && files_[end].updated_at_ms == files_[next_].updated_at_ms) ++end;
    return std::span(files_).subspan(next_, end - next_);
  }

  // `read(file, remaining, out)` appends the file's hits, at least its first `remaining` by idx.
  template <class Read>
  std::expected<void, std::string> read_group(Read&& read) {
    auto group = next_group();
    std::size_t remaining = wanted_ - hits_.size();
    Hits group_hits;
    for (const auto& file : group)
      if (auto r = read(file, remaining, group_hits); !r) return r;
    std::stable_sort(group_hits.begin(), group_hits.end(),
                     [](const auto& a, const auto& b) { return a.segment_idx < b.segment_idx; });
    if (group_hits.size() > remaining) group_hits.resize(remaining);
    std::move(group_hits.begin(), group_hits.end(), std::back_inserter(hits_));
    next_ += group.size();
    return {};
  }

  template <class Read>
  std::expected<void, std::string> read_all(Read&& read) {
    while (!finished())
      if (auto r = read_group(read); !r) return r;
    return {};
  }

  // Leaves out the unread files for which `keep` is false.
  template <class Keep>
  void keep_unread_if(Keep&& keep) {
    auto unread = files_.begin() + static_cast<std::ptrdiff_t>(next_);
    files_.erase(std::stable_partition(unread, files_.end(), keep), files_.end());
  }

  Hits take() { return std::move(hits_); }

 private:
  std::vector<FileRef> files_;
  std::size_t next_ = 0;
  std::size_t wanted_;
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
    stmt_.reset();
    if (auto b = stmt_.bind_all(file.file_id, pattern_, static_cast<std::int64_t>(remaining)); !b)
      return std::unexpected(b.error().message);
    return append_hits(stmt_, file, *query_, out);
  }

 private:
  FileScan(db::Statement stmt, const std::string& query)
      : stmt_(std::move(stmt)), query_(&query), pattern_(welcome_search_cmd::like_pattern(query)) {}
  db::Statement stmt_;
  const std::string* query_;
  std::string pattern_;
};

// Reads only the index's candidates of a file, checking each with the same LIKE.
class CandidateRead {
 public:
  static std::expected<CandidateRead, std::string> open(db::Connection& conn, const std::string& query,
                                                        const std::string& match) {
    auto list = conn.prepare(kCandidatesSql);
    if (!list) return std::unexpected(list.error().message);
    if (auto b = list->bind_all(match); !b) return std::unexpected(b.error().message);
    std::unordered_map<std::string, std::vector<std::int64_t>> by_file;
    for (;;) {
      auto row = list->step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) break;
      by_file[list->get_text(0)].push_back(list->get_int64(1));
    }
    auto stmt = conn.prepare(kCandidateHitSql);
    if (!stmt) return std::unexpected(stmt.error().message);
    return CandidateRead(std::move(*stmt), query, std::move(by_file));
  }

  bool has_candidates(const FileRef& file) const { return by_file_.contains(file.file_id); }

  std::expected<void, std::string> operator()(const FileRef& file, std::size_t, Hits& out) {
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

std::expected<void, std::string> read_candidates(db::Connection& conn, const std::string& query,
                                                 const std::string& match, NewestFirst& walk) {
  auto read = CandidateRead::open(conn, query, match);
  if (!read) return std::unexpected(read.error());
  walk.keep_unread_if([&](const FileRef& file) { return read->has_candidates(file); });
  return walk.read_all(*read);
}

// Reads whole groups of the newest files while their segments stay within `budget`
// (the first group always).
std::expected<void, std::string> probe(db::Connection& conn, FileScan& scan, NewestFirst& walk,
                                       std::size_t budget) {
  auto count = conn.prepare(kFileSegmentCountSql);
  if (!count) return std::unexpected(count.error().message);
  std::size_t read = 0;
  while (!walk.finished()) {
    std::size_t segments = 0;
    for (const auto& file : walk.next_group()) {
      count->reset();
      if (auto b = count->bind_all(file.file_id); !b) return std::unexpected(b.error().message);
      auto row = count->step();
      if (!row) return std::unexpected(row.error().message);
      segments += *row ? static_cast<std::size_t>(count->get_int64(0)) : 0;
    }
    if (read > 0 && read + segments > budget) return {};
    read += segments;
    if (auto r = walk.read_group(scan); !r) return r;
  }
  return {};
}

std::expected<NewestFirst, std::string> walk_every_file(db::Connection& conn, std::size_t wanted) {
  auto files = files_by_change(conn);
  if (!files) return std::unexpected(files.error());
  return NewestFirst(std::move(*files), wanted);
}

}  // namespace

std::expected<Hits, std::string> search(db::Connection& conn, const std::string& query, std::size_t wanted,
                                        const Budget& budget) {
  auto walk = walk_every_file(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  auto scan = FileScan::open(conn, query);
  if (!scan) return std::unexpected(scan.error());
  if (auto r = probe(conn, *scan, *walk, budget.probe_segments); !r) return std::unexpected(r.error());
  if (walk->finished()) return walk->take();

  namespace index = content_index_query;
  auto plan = index::plan_candidates(conn, query, budget.two_character_terms);
  if (!plan) return std::unexpected(plan.error());
  if (plan->kind == index::CandidatePlan::Kind::None) return walk->take();
  if (plan->kind == index::CandidatePlan::Kind::Match) {
    auto count = index::count_candidates(conn, plan->match, budget.candidate_cap + 1);
    if (!count) return std::unexpected(count.error());
    if (*count <= budget.candidate_cap) {
      if (auto r = read_candidates(conn, query, plan->match, *walk); !r) return std::unexpected(r.error());
      return walk->take();
    }
  }
  if (auto r = walk->read_all(*scan); !r) return std::unexpected(r.error());
  return walk->take();
}

std::expected<Hits, std::string> search_by_scan(db::Connection& conn, const std::string& query, std::size_t wanted) {
  auto walk = walk_every_file(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  auto scan = FileScan::open(conn, query);
  if (!scan) return std::unexpected(scan.error());
  if (auto r = walk->read_all(*scan); !r) return std::unexpected(r.error());
  return walk->take();
}

std::expected<Hits, std::string> search_in_candidates(db::Connection& conn, const std::string& query,
                                                      const std::string& match, std::size_t wanted) {
  auto walk = walk_every_file(conn, wanted);
  if (!walk) return std::unexpected(walk.error());
  if (auto r = read_candidates(conn, query, match, *walk); !r) return std::unexpected(r.error());
  return walk->take();
}

}  // namespace kerno::project::content_search
