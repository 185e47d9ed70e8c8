// The library search over 10,000 files of 200 segments each, and loading a file of
// 5,000 segments. Argument "media" of the load: 1 gives the file real audio, so each
// load also probes the duration with ffprobe; 0 measures the database reads alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "project/db_transaction.hpp"
#include "project/file_cmd.hpp"
#include "project/welcome_search_cmd.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::DbState;

constexpr int kLibraryFiles = 10'000;
constexpr int kSegmentsPerFile = 200;
constexpr int kLoadSegments = 5'000;

const char* const kTopics[] = {"项目进度", "预算安排", "客户反馈", "市场调研", "人员招聘", "产品设计", "季度总结"};

// A fresh data root holding `files` files of `segments` segments in one project.
class BenchLibrary {
 public:
  BenchLibrary(int files, int segments, bool with_media) {
    auto conn = db_.conn();
    kerno::project::db_transaction::Transaction tx(*conn);
    check(tx.begin());
    check(conn->execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', '访谈', 1, 1)"));
    auto file = conn->prepare(
        "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
        "VALUES (?1, 'p', ?2, ?3, ?4, ?5, ?5)");
    auto segment = conn->prepare(
        "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    check(file);
    check(segment);
    for (int f = 0; f < files; ++f) {
      std::string id = fmt::format("f{:05}", f);
      std::optional<std::string> audio;
      if (with_media) {
        audio = fmt::format("projects/p/{}.wav", id);
        kerno::testing::write_silent_wav(db_.root() / *audio, segments * 0.5, 200);
      }
      check(file->bind_all(id, fmt::format("录音 {:05}.wav", f), with_media ? "paired" : "text", audio, f + 1));
      step(*file);
      for (int s = 0; s < segments; ++s) {
        // One segment of the whole library names the rare term.
        const char* rare = (f == files / 2 && s == segments / 2) ? "独角兽" : "";
        check(segment->bind_all(id, fmt::format("{}-{}", id, s), s, s * 0.5, s * 0.5 + 0.5,
                                fmt::format("第 {} 段：关于{}的讨论{}，大家各自发表了意见，会议记录如下。", s,
                                            kTopics[(f + s) % std::size(kTopics)], rare)));
        step(*segment);
      }
    }
    check(tx.commit());
  }
  const DbState& state() const { return db_.state(); }

 private:
  template <class R>
  static void check(const R& r) {
    if (!r) throw std::runtime_error(r.error().message);
  }
  static void step(kerno::db::Statement& stmt) {
    auto r = stmt.step();
    stmt.reset();
    check(r);
  }

  kerno::testing::DbFixture db_;
};

const BenchLibrary& search_library() {
  static const BenchLibrary library(kLibraryFiles, kSegmentsPerFile, false);
  return library;
}

// Argument: 0 a term in every segment, 1 a term in a seventh of them, 2 one segment, 3 none.
void BM_WelcomeSearchContent(benchmark::State& st) {
  const char* queries[] = {"讨论", "预算安排", "独角兽", "不存在的词"};
  const std::string query = queries[st.range(0)];
  const auto& library = search_library();
  std::size_t hits = 0;
  for (auto _ : st) {
    auto r = kerno::project::welcome_search_cmd::welcome_search_content(library.state(), query, std::nullopt);
    if (!r) st.SkipWithError(r.error().c_str());
    else hits = r->size();
  }
  st.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_WelcomeSearchContent)->ArgName("query")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& st) {
  BenchLibrary library(1, kLoadSegments, st.range(0) != 0);
  for (auto _ : st) {
    auto r = kerno::project::file_cmd::load_file(library.state(), "f00000");
    if (!r || r->segments.size() != kLoadSegments) st.SkipWithError(r ? "wrong segment count" : r.error().c_str());
  }
}
BENCHMARK(BM_LoadFile)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
