// Resident memory of the backend after a burst of 20 saves and 20 loads of a
// 4,000-segment file of a three-hour recording, all run at once on the blocking pool
// of an application handle built as the program builds it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <asio/post.hpp>

#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "project/file_cmd.hpp"
#include "project/segment_cmd.hpp"
#include "segment_lists.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace {

constexpr int kSegments = 4000;
constexpr double kRecordingSec = 3 * 3600.0;
constexpr int kRounds = 20;

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    std::getline(status, key);
  }
  return 0;
}

void BM_MemoryAfterSavesAndLoads(benchmark::State& st) {
  kerno::app::AppHandle app(kerno::app::AppConfig{});
  kerno::testing::DbFixture db;
  kerno::testing::write_silent_wav(db.root() / "projects/p/f.wav", kRecordingSec, 200);
  db.add_project("p", "P");
  db.add_file("f", "p", "f.wav", "paired", "projects/p/f.wav");
  const auto list = kerno::bench::numbered_segments(kSegments, kRecordingSec / kSegments, "seg",
                                                     "三小时录音中的一段转写文本，长度与真实语段相近，用于测量内存。");
  using kerno::project::segment_cmd::SaveSegmentsLearnOpts;
  if (auto r = kerno::project::segment_cmd::file_save_segments_inner(db.state(), "f", list, SaveSegmentsLearnOpts{});
      !r)
    throw std::runtime_error(r.error());
  double before = resident_mb();
  for (auto _ : st) {
    std::vector<std::future<void>> done;
    for (int i = 0; i < kRounds; ++i) {
      auto save = std::make_shared<std::packaged_task<void()>>([&, i] {
        auto edited = list;
        edited[i].text += "（已修改）";
        (void)kerno::project::segment_cmd::file_save_segments_inner(db.state(), "f", std::move(edited),
                                                                    SaveSegmentsLearnOpts{{}, {}, true});
      });
      auto load = std::make_shared<std::packaged_task<void()>>([&] {
        auto detail = kerno::project::file_cmd::load_file(db.state(), "f");
        // The answer is written out as the dispatcher writes it.
        if (detail) benchmark::DoNotOptimize(kerno::Json(*detail).dump());
      });
      done.push_back(save->get_future());
      done.push_back(load->get_future());
      asio::post(app.blocking(), [save] { (*save)(); });
      asio::post(app.blocking(), [load] { (*load)(); });
    }
    for (auto& f : done) f.get();
  }
  st.counters["rss_before_mb"] = before;
  st.counters["rss_after_mb"] = resident_mb();
}
BENCHMARK(BM_MemoryAfterSavesAndLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
