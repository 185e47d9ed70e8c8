// The library search over 10,000 files of 200 segments each, loading a file of 5,000
// segments, and start-up on the same library; each against its anchor in the same run. The
// search's figures also carry the bare index query's time (its candidates listed, nothing
// read), taken between the two.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ab_timer.hpp"
#include "storage/bootstrap.hpp"
#include "storage/content_index_query.hpp"
#include "storage/file_cmd.hpp"
#include "storage/transaction.hpp"
#include "storage/welcome_search_cmd.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::DbState;

constexpr int kLibraryFiles = 10'000;
constexpr int kSegmentsPerFile = 200;
constexpr int kLoadSegments = 5'000;
// Every segment of the oldest files names the old term: 30,000 matches, none in newer files;
// and the archive term, in the 250 oldest: 50,000 matches.
constexpr int kOldTermFiles = 150;
constexpr int kArchiveTermFiles = 250;

const char* const kTopics[] = {"项目进度", "预算安排", "客户反馈", "市场调研", "人员招聘", "产品设计", "季度总结"};

std::string error_text(const std::string& e) { return e; }
std::string error_text(const kerno::storage::SqliteError& e) { return e.message; }

template <class R>
void check(const R& r) {
  if (!r) throw std::runtime_error(error_text(r.error()));
}

void step(kerno::storage::Statement& stmt) {
  auto r = stmt.step();
  stmt.reset();
  check(r);
}

// A fresh data root holding `files` files of `segments` segments in one project; with
// media, every file after the first also has a twin without audio ("t" instead of "f").
class BenchLibrary {
 public:
  BenchLibrary(int files, int segments, bool with_media) {
    auto conn = db_.conn();
    kerno::storage::transaction::Transaction tx(*conn);
    check(tx.begin());
    check(conn->execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', '访谈', 1, 1)"));
    // Provenance already filled in, so a start finds nothing to backfill.
    auto file = conn->prepare(
        "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms, "
        "import_content_sha256, import_source_size) VALUES (?1, 'p', ?2, ?3, ?4, ?5, ?5, '', 0)");
    auto segment = conn->prepare(
        "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    check(file);
    check(segment);
    auto add_file = [&](const std::string& id, int f, const std::optional<std::string>& audio) {
      check(file->bind_all(id, fmt::format("录音 {}.wav", id), audio ? "paired" : "text", audio, f + 1));
      step(*file);
      for (int s = 0; s < segments; ++s) {
        // One segment of the whole library names the rare terms.
        const char* rare = (f == files / 2 && s == segments / 2) ? "独角兽（Unicorn）" : "";
        const char* old = f < kOldTermFiles ? "，年度审计" : "";
        const char* archive = f < kArchiveTermFiles ? "，档案整理" : "";
        check(segment->bind_all(id, fmt::format("{}-{}", id, s), s, s * 0.5, s * 0.5 + 0.5,
                                fmt::format("第 {} 段：关于{}的讨论{}{}{}，大家各自发表了意见，会议记录如下。", s,
                                            kTopics[(f + s) % std::size(kTopics)], rare, old, archive)));
        step(*segment);
      }
    };
    for (int f = 0; f < files; ++f) {
      std::string id = fmt::format("f{:05}", f);
      std::optional<std::string> audio;
      if (with_media) {
        audio = fmt::format("projects/p/{}.wav", id);
        kerno::testing::write_silent_wav(db_.root() / *audio, segments * 0.5, 200);
        add_file(fmt::format("t{:05}", f), f, std::nullopt);
      }
      add_file(id, f, audio);
    }
    check(tx.commit());
  }
  const DbState& state() const { return db_.state(); }

 private:
  kerno::testing::DbFixture db_;
};

const BenchLibrary& search_library() {
  static const BenchLibrary library(kLibraryFiles, kSegmentsPerFile, false);
  return library;
}

// Steps a statement to its end and counts its rows.
template <class Statement>
std::size_t count_rows(Statement& stmt) {
  std::size_t rows = 0;
  for (;;) {
    auto row = stmt.step();
    check(row);
    if (!*row) return rows;
    ++rows;
  }
}

// The search as one statement that reads every segment with LIKE, then sorts and cuts.
std::size_t full_like_scan(const DbState& state, const std::string& query) {
  auto conn = state.pool->get();
  check(conn);
  auto stmt = (*conn)->prepare(
      "SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments s "
      "JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id "
      "WHERE s.text LIKE ?1 ESCAPE '\\' COLLATE NOCASE ORDER BY f.updated_at_ms DESC, s.idx ASC LIMIT ?2");
  check(stmt);
  check(stmt->bind_all(kerno::storage::welcome_search_cmd::like_pattern(query), std::int64_t{40}));
  return count_rows(*stmt);
}

// The index's candidates of `query` listed and counted, nothing else read: the bare index
// query. 0 when the index cannot narrow the query.
std::size_t bare_index_query(const DbState& state, const std::string& query) {
  auto conn = state.pool->get();
  check(conn);
  auto plan = kerno::storage::content_index_query::plan_candidates(**conn, query, 2'000);
  check(plan);
  if (plan->kind != kerno::storage::content_index_query::CandidatePlan::Kind::Match) return 0;
  auto stmt = (*conn)->prepare("SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?1");
  check(stmt);
  check(stmt->bind_all(plan->match));
  return count_rows(*stmt);
}

// 0 a term in every segment, 1 in a seventh of them, 2 in one, 3 in none; 4 and 5 two
// Chinese characters in one segment and in none; 6 a Latin word in one, other case; 7 and
// 8 a term and its two characters in 30,000 segments, all in the oldest files; 9 and 10 one
// character in every segment and in none; 11 and 12 a term and its two characters in 50,000
// segments, all in the oldest files.
const char* const kQueries[] = {"讨论", "预算安排", "独角兽", "不存在的词", "角兽", "麒麟", "UNICORN",
                                "年度审计", "审计", "论",     "麟",   "档案整理", "整理"};

void BM_WelcomeSearchContent(benchmark::State& st) {
  const std::string query = kQueries[st.range(0)];
  const auto& library = search_library();
  std::size_t hits = 0;
  std::size_t candidates = 0;
  std::vector<double> index_ms;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    timer.iteration(
        st, [&] { benchmark::DoNotOptimize(full_like_scan(library.state(), query)); },
        [&] {
          const auto t0 = std::chrono::steady_clock::now();
          candidates = bare_index_query(library.state(), query);
          index_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        },
        [&] {
          auto r = kerno::storage::welcome_search_cmd::welcome_search_content(library.state(), query, std::nullopt);
          if (!r) st.SkipWithError(r.error().c_str());
          else hits = r->size();
        });
  }
  timer.report(st);
  st.counters["hits"] = static_cast<double>(hits);
  st.counters["candidates"] = static_cast<double>(candidates);
  st.counters["index_ms"] = kerno::bench::median(index_ms);
}
BENCHMARK(BM_WelcomeSearchContent)
    ->ArgName("query")
    ->DenseRange(0, std::size(kQueries) - 1)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The anchor loads the twin without audio.
void BM_LoadFileWithAudio(benchmark::State& st) {
  BenchLibrary library(1, kLoadSegments, true);
  auto load = [&](const char* id) {
    auto r = kerno::storage::file_cmd::load_file(library.state(), id);
    if (!r || r->segments.size() != kLoadSegments) st.SkipWithError(r ? "wrong segment count" : r.error().c_str());
  };
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) timer.iteration(st, [&] { load("t00000"); }, [&] { load("f00000"); });
  timer.report(st);
}
BENCHMARK(BM_LoadFileWithAudio)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening the database as start-up does (layout, migrations, pool); the anchor opens an
// empty data root.
void BM_StartUp(benchmark::State& st) {
  const auto& library = search_library();
  auto open = [&](const fs::path& db_path) {
    auto pool = kerno::storage::bootstrap::bootstrap_db_at(db_path);
    if (!pool) st.SkipWithError(pool.error().c_str());
  };
  kerno::testing::TempDir empty;
  int round = 0;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    fs::path fresh = empty.path() / fmt::format("root-{}", round++) / "kerno.sqlite3";
    timer.iteration(st, [&] { open(fresh); }, [&] { open(library.state().db_path); });
  }
  timer.report(st);
}
BENCHMARK(BM_StartUp)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
