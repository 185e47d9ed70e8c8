// Peak resident memory of `kerno --serve` during a burst of 20 saves and 20 loads of a
// 4,000-segment file of a three-hour recording, sent through its /ipc bridge as the page
// sends them, against the same 40 requests sent one at a time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ab_timer.hpp"
#include "kerno_test_paths.hpp"
#include "segment_lists.hpp"
#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace {

using nlohmann::json;

constexpr int kSegments = 4000;
constexpr double kRecordingSec = 3 * 3600.0;
constexpr int kRounds = 20;

// A status line of the server process ("VmHWM", "VmRSS") in MB.
double status_mb(pid_t pid, const std::string& key) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string word;
  while (status >> word) {
    if (word == key + ":") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    std::getline(status, word);
  }
  return 0;
}

// The peak (VmHWM) starts again from the current resident size.
void reset_peak(pid_t pid) { std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5"; }

// A data root with a three-hour WAV and a paired file of 4,000 segments, served.
struct ServedRecording {
  kerno::testing::TempDir home;
  std::unique_ptr<kerno::testing::KernoServe> server;
  std::vector<std::string> saves;

  ServedRecording() {
    if (kerno::testing::invoke(home.path(), "project_list").exit_code != 0)
      throw std::runtime_error("no data root");
    auto root = kerno::testing::data_root_for(home.path());
    kerno::testing::write_silent_wav(root / "projects/p/f.wav", kRecordingSec, 200);
    kerno::testing::exec_on(root / "kerno.sqlite3",
                            "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
                            "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, "
                            "updated_at_ms) VALUES ('f', 'p', 'f.wav', 'paired', 'projects/p/f.wav', 1, 1);");
    server = std::make_unique<kerno::testing::KernoServe>(home.path(),
                                                          kerno::testing::Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}});
    if (server->port() == 0) throw std::runtime_error("kerno --serve did not start");
    const json list = json::parse(kerno::Json(kerno::bench::numbered_segments(
                                                  kSegments, kRecordingSec / kSegments, "seg",
                                                  "三小时录音中的一段转写文本，长度与真实语段相近，用于测量内存。"))
                                      .dump());
    if (!server->call("file_save_segments", {{"fileId", "f"}, {"segments", list}}).value("ok", false))
      throw std::runtime_error("first save failed");
    // Each save of the burst carries the whole list with one text edited.
    for (int i = 0; i < kRounds; ++i) {
      json edited = list;
      edited[i]["text"] = edited[i]["text"].get<std::string>() + "（已修改）";
      saves.push_back(json{{"cmd", "file_save_segments"}, {"args", {{"fileId", "f"}, {"segments", edited}}}}.dump());
    }
  }

  // The 40 requests (a save, then a load, 20 times); all at once or one at a time.
  bool burst(bool at_once) const {
    const std::string load = json{{"cmd", "load_file"}, {"args", {{"fileId", "f"}}}}.dump();
    std::vector<const std::string*> bodies;
    for (const auto& save : saves) {
      bodies.push_back(&save);
      bodies.push_back(&load);
    }
    std::vector<char> ok(bodies.size(), 0);
    auto send = [&](std::size_t i) {
      httplib::Client http("127.0.0.1", server->port());
      http.set_read_timeout(300, 0);
      auto res = http.Post("/ipc", {{"x-kerno-token", server->token()}}, *bodies[i], "application/json");
      ok[i] = res && res->status == 200 && json::parse(res->body).value("ok", false);
    };
    if (at_once) {
      std::vector<std::jthread> threads;
      for (std::size_t i = 0; i < bodies.size(); ++i) threads.emplace_back(send, i);
    } else {
      for (std::size_t i = 0; i < bodies.size(); ++i) send(i);
    }
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
};

// Anchor: the 40 requests one at a time. Program: all 40 at once. Each burst's peak is the
// server's VmHWM after its high-water mark was reset to its resident size before it.
void BM_PeakMemoryOfABurstThroughTheBridge(benchmark::State& st) {
  ServedRecording served;
  const pid_t pid = served.server->pid();
  std::vector<double> anchor_peaks, burst_peaks, resident_before;
  for (auto _ : st) {
    for (bool at_once : {false, true}) {
      resident_before.push_back(status_mb(pid, "VmRSS"));
      reset_peak(pid);
      if (!served.burst(at_once)) st.SkipWithError("a request of the burst failed");
      (at_once ? burst_peaks : anchor_peaks).push_back(status_mb(pid, "VmHWM"));
    }
  }
  st.counters["rss_before_mb"] = kerno::bench::median(resident_before);
  st.counters["anchor_peak_mb"] = kerno::bench::median(anchor_peaks);
  st.counters["burst_peak_mb"] = kerno::bench::median(burst_peaks);
  st.counters["anchor_peak_min_mb"] = *std::min_element(anchor_peaks.begin(), anchor_peaks.end());
  st.counters["anchor_peak_max_mb"] = *std::max_element(anchor_peaks.begin(), anchor_peaks.end());
  st.counters["burst_peak_min_mb"] = *std::min_element(burst_peaks.begin(), burst_peaks.end());
  st.counters["burst_peak_max_mb"] = *std::max_element(burst_peaks.begin(), burst_peaks.end());
  st.counters["rss_after_mb"] = status_mb(pid, "VmRSS");
}
BENCHMARK(BM_PeakMemoryOfABurstThroughTheBridge)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
