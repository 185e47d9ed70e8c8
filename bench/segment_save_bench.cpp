// Saving a 5,000-segment file: after one edited text, and after a full replacement
// (every uid new). Argument "media": 1 gives the file real audio, so each save also
// needs the media duration and sanitises; 0 measures the database work alone. The
// anchor of each iteration inserts the same 5,000 rows into the same tables (their
// indexes and triggers included) with one prepared statement in one transaction.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ab_timer.hpp"
#include "editing/segment_cmd.hpp"
#include "segment_lists.hpp"
#include "storage/transaction.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::DbState;
using kerno::editing::segment_cmd::file_save_segments_inner;
using kerno::editing::segment_cmd::SaveSegmentsLearnOpts;
using kerno::storage::types::SegmentDto;

constexpr int kSegments = 5000;
constexpr double kSegmentSec = 0.5;

std::vector<SegmentDto> make_list(const std::string& uid_prefix) {
  return kerno::bench::numbered_segments(kSegments, kSegmentSec, uid_prefix,
                                         "这是一段用于测量保存耗时的转写文本，长度与真实语段相近。");
}

template <class R>
void check(const R& r) {
  if (!r) throw std::runtime_error(r.error().message);
}

// A fresh data root with one project, the saved file and an empty anchor file.
class SaveFixture {
 public:
  explicit SaveFixture(bool with_media) {
    auto conn = db_.conn();
    std::optional<std::string> audio;
    if (with_media) {
      kerno::testing::write_silent_wav(db_.root() / "projects/p/f.wav", kSegments * kSegmentSec, 200);
      audio = "projects/p/f.wav";
    }
    check(conn->execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1)"));
    check(conn->execute(
        "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
        "VALUES ('f', 'p', 'f.wav', 'paired', ?1, 1, 1), ('anchor', 'p', 'anchor', 'text', NULL, 1, 1)",
        audio));
  }
  void save(const std::vector<SegmentDto>& list, benchmark::State& st) {
    auto r = file_save_segments_inner(db_.state(), "f", list, SaveSegmentsLearnOpts{{}, {}, true});
    if (!r) st.SkipWithError(r.error().c_str());
  }
  // The anchor: the list's rows inserted as they are, for the anchor file.
  void insert_plainly(const std::vector<SegmentDto>& list) {
    auto conn = db_.conn();
    kerno::storage::transaction::Transaction tx(*conn);
    check(tx.begin("BEGIN IMMEDIATE"));
    auto insert = conn->prepare(
        "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, "
        "kind, text_stage, finalize_via, annotation, frozen) VALUES ('anchor', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13)");
    check(insert);
    for (const auto& s : list) {
      check(insert->bind_all(*s.uid, s.idx, s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence,
                             s.detail.value_or(""), s.kind, s.text_stage, s.finalize_via, s.annotation.value_or(""),
                             s.frozen));
      auto r = insert->step();
      insert->reset();
      check(r);
    }
    check(tx.commit());
  }
  void clear_anchor() { db_.sql("DELETE FROM segments WHERE file_id = 'anchor'"); }

 private:
  kerno::testing::DbFixture db_;
};

void BM_SaveAfterOneEdit(benchmark::State& st) {
  SaveFixture fixture(st.range(0) != 0);
  auto list = make_list("seg");
  fixture.save(list, st);
  SegmentDto& edited = list[kSegments / 2];
  const std::string original = edited.text;
  bool flip = false;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    flip = !flip;
    edited.text = flip ? original + "（已修改）" : original;
    timer.iteration(st, [&] { fixture.insert_plainly(list); }, [&] { fixture.save(list, st); });
    st.PauseTiming();
    fixture.clear_anchor();
    st.ResumeTiming();
  }
  timer.report(st);
}
BENCHMARK(BM_SaveAfterOneEdit)->ArgName("media")->Arg(0)->Arg(1)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveFullReplacement(benchmark::State& st) {
  SaveFixture fixture(st.range(0) != 0);
  const std::vector<SegmentDto> lists[] = {make_list("old"), make_list("new")};
  fixture.save(lists[0], st);
  std::size_t next = 1;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    timer.iteration(st, [&] { fixture.insert_plainly(lists[next]); }, [&] { fixture.save(lists[next], st); });
    st.PauseTiming();
    fixture.clear_anchor();
    st.ResumeTiming();
    next ^= 1;
  }
  timer.report(st);
}
BENCHMARK(BM_SaveFullReplacement)->ArgName("media")->Arg(0)->Arg(1)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
