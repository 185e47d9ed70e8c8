// Saving a 5,000-segment file: after one edited text, and after a full replacement
// (every uid new). Argument "media": 1 gives the file real audio, so each save also
// probes the duration and sanitises; 0 measures the database work alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/segment_cmd.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::DbState;
using kerno::project::segment_cmd::file_save_segments_inner;
using kerno::project::segment_cmd::SaveSegmentsLearnOpts;
using kerno::project::types::SegmentDto;

constexpr int kSegments = 5000;
constexpr double kSegmentSec = 0.5;

std::vector<SegmentDto> make_list(const std::string& uid_prefix) {
  std::vector<SegmentDto> out(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    SegmentDto& s = out[i];
    s.uid = fmt::format("{}-{:05}", uid_prefix, i);
    s.idx = i;
    s.start_sec = i * kSegmentSec;
    s.end_sec = (i + 1) * kSegmentSec;
    s.text = fmt::format("第 {} 段：这是一段用于测量保存耗时的转写文本，长度与真实语段相近。", i);
    s.kind = "speech";
  }
  return out;
}

// A fresh data root with one project and one file holding the first list.
class SaveFixture {
 public:
  explicit SaveFixture(bool with_media) {
    auto conn = db_.conn();
    std::optional<std::string> audio;
    if (with_media) {
      kerno::testing::write_silent_wav(db_.root() / "projects/p/f.wav", kSegments * kSegmentSec, 200);
      audio = "projects/p/f.wav";
    }
    auto ok = conn->execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1)");
    if (ok) {
      ok = conn->execute(
          "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
          "VALUES ('f', 'p', 'f.wav', 'paired', ?1, 1, 1)",
          audio);
    }
    if (!ok) throw std::runtime_error(ok.error().message);
  }
  void save(const std::vector<SegmentDto>& list, benchmark::State& st) {
    auto r = file_save_segments_inner(db_.state(), "f", list, SaveSegmentsLearnOpts{{}, {}, true});
    if (!r) st.SkipWithError(r.error().c_str());
  }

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
  for (auto _ : st) {
    flip = !flip;
    edited.text = flip ? original + "（已修改）" : original;
    fixture.save(list, st);
  }
}
BENCHMARK(BM_SaveAfterOneEdit)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveFullReplacement(benchmark::State& st) {
  SaveFixture fixture(st.range(0) != 0);
  const std::vector<SegmentDto> lists[] = {make_list("old"), make_list("new")};
  fixture.save(lists[0], st);
  std::size_t next = 1;
  for (auto _ : st) {
    fixture.save(lists[next], st);
    next ^= 1;
  }
}
BENCHMARK(BM_SaveFullReplacement)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
