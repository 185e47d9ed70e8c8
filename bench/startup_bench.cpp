// Start-up of each entry point against an anchor timed alternately in the same run:
// `kerno --invoke app_version` and `kerno --help` against a plain program that links only
// SQLite and opens the same database (startup_anchor_sqlite), and the window's start to its
// welcome content against a minimal GTK + WebKitGTK window (startup_anchor_window) on the
// same Xvfb screen. Every process is timed from its spawn to its signal. Beside them, opening a
// three-hour recording with 5,000 segments in the window against the "load_file" round trip
// through the window's bridge, timed in the page.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ab_timer.hpp"
#include "kerno_test_paths.hpp"
#include "segment_lists.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::testing::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;
using Clock = std::chrono::steady_clock;

const std::string kAnchors = KERNO_BENCH_ANCHOR_DIR;

// The program measured: the one built beside this benchmark, or KERNO_BENCH_PROGRAM (to
// measure another build, say the one before a change, in the same way).
const std::string& program() {
  static const std::string path = std::getenv("KERNO_BENCH_PROGRAM") ? std::getenv("KERNO_BENCH_PROGRAM") : KERNO_BINARY;
  return path;
}

// A data root that has been started once, so that each timed start finds its database.
struct PreparedHome {
  TempDir home;
  fs::path database;
  PreparedHome() {
    auto r = kerno::testing::invoke(home.path(), "app_version");
    if (r.exit_code != 0) throw std::runtime_error("kerno --invoke failed: " + r.err);
    database = kerno::testing::data_root_for(home.path()) / "kerno.sqlite3";
  }
};

void run_checked(benchmark::State& st, const std::vector<std::string>& argv, const Env& env) {
  auto r = kerno::testing::run_process(argv, env);
  if (r.exit_code != 0) st.SkipWithError(fmt::format("{} exited {}: {}", argv[0], r.exit_code, r.err).c_str());
}

void BM_InvokeAppVersion(benchmark::State& st) {
  PreparedHome prepared;
  const Env env{{"XDG_DATA_HOME", prepared.home.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", std::nullopt}};
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st)
    timer.iteration(
        st, [&] { run_checked(st, {kAnchors + "/startup_anchor_sqlite", prepared.database.string()}, env); },
        [&] { run_checked(st, {program(), "--invoke", "app_version"}, env); });
  timer.report(st);
}
BENCHMARK(BM_InvokeAppVersion)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Help(benchmark::State& st) {
  PreparedHome prepared;
  const Env env{{"XDG_DATA_HOME", prepared.home.path().string()}};
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st)
    timer.iteration(
        st, [&] { run_checked(st, {kAnchors + "/startup_anchor_sqlite", prepared.database.string()}, env); },
        [&] { run_checked(st, {program(), "--help"}, env); });
  timer.report(st);
}
BENCHMARK(BM_Help)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

// An X server of its own for the window benchmark, stopped with it.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool file_holds(const fs::path& file, const std::string& text) {
  return kerno::testing::read_file(file).find(text) != std::string::npos;
}

// Starts `argv`, waits until `signal_file` holds `signal` (at most `limit`), then stops the
// process with SIGTERM outside the timing. Returns the seconds from spawn to signal.
double seconds_to_signal(const std::vector<std::string>& argv, const Env& env, const fs::path& signal_file,
                         const std::string& signal, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto start = Clock::now();
  auto child = kerno::testing::spawn_child(argv, env, false);
  double seconds = -1;
  while (Clock::now() - start < limit) {
    if (file_holds(signal_file, signal)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      close(child.out_fd);
      throw std::runtime_error(argv[0] + " ended before its signal");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.out_fd);
  if (seconds < 0) throw std::runtime_error(fmt::format("{} gave no signal within {} s", argv[0], limit.count()));
  return seconds;
}

// The same probe as the anchor's: the welcome greeting laid out, two frames later a line.
constexpr const char* kWelcomeProbe = R"((function wait() {
  if (document.querySelector(".welcome-greeting") && window.__KERNO_IPC__) {
    requestAnimationFrame(() => requestAnimationFrame(() => window.__KERNO_IPC__.invoke("ui_desktop_log",
      { level: "INFO", message: "startup bench: welcome shown" })));
    return;
  }
  requestAnimationFrame(wait);
})();)";

void BM_WindowToWelcome(benchmark::State& st) {
  Xvfb xvfb;
  PreparedHome prepared;
  TempDir signals;
  const fs::path log = kerno::testing::data_root_for(prepared.home.path()) / "logs" / "desktop.log";
  const Env kerno_env{{"XDG_DATA_HOME", prepared.home.path().string()}, {"DISPLAY", xvfb.display()},
                      {"WAYLAND_DISPLAY", std::nullopt},           {"KERNO_SKIP_BUNDLED_ASR", "1"},
                      {"KERNO_TEST_PAGE_SCRIPT", kWelcomeProbe}};
  const Env anchor_env{{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", std::nullopt}};
  int round = 0;
  auto anchor = [&] {
    const fs::path file = signals.path() / fmt::format("anchor-{}", round);
    return seconds_to_signal({kAnchors + "/startup_anchor_window", file.string()}, anchor_env, file, "welcome shown");
  };
  auto window = [&] {
    fs::remove(log);
    return seconds_to_signal({program()}, kerno_env, log, "startup bench: welcome shown");
  };
  // One untimed start of each: the model gate of a fresh data root, the font cache.
  anchor();
  window();
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    ++round;
    timer.iteration_self_timed(st, anchor, window);
  }
  timer.report(st);
}
BENCHMARK(BM_WindowToWelcome)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A data root holding one project made from a three-hour 8 kHz recording of stepped tones, with
// 5,000 segments saved on its file and its waveform peaks generated, prepared through
// `kerno --serve` (the segment list is too long for a command-line argument), which is stopped
// before the window starts on the same data root.
struct LongRecordingHome {
  static constexpr double kRecordingSec = 3 * 3600;
  static constexpr int kSegments = 5000;
  PreparedHome prepared;
  TempDir media;
  std::string file_id;

  LongRecordingHome() {
    const fs::path wav = media.path() / "三小时录音.wav";
    write_stepped_tones(wav);
    kerno::testing::KernoServe serve(prepared.home.path(), Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}});
    if (serve.port() == 0) throw std::runtime_error("kerno --serve did not start");
    const auto project =
        value_of(serve, "project_create_from_audio", {{"name", "长录音基准"}, {"srcPath", wav.string()}});
    const std::string project_id = project.at("id");
    file_id = project.at("files").at(0).at("id");
    const auto segments = nlohmann::json::parse(
        kerno::Json(kerno::bench::numbered_segments(kSegments, kRecordingSec / kSegments, "open",
                                                    "这是一条长录音里的语段正文，用来衡量窗口打开文件的速度。"))
            .dump());
    value_of(serve, "file_save_segments",
             {{"fileId", file_id}, {"segments", segments}, {"countHits", false},
              {"explicitPairs", nlohmann::json::array()}, {"learnBaselineTexts", nlohmann::json::array()}});
    const nlohmann::json peaks_of_file{{"projectId", project_id}, {"fileId", file_id}};
    auto ensure = peaks_of_file;
    ensure["force"] = false;
    ensure["mediaDurationSec"] = nullptr;
    value_of(serve, "ensure_waveform_peaks", ensure);
    const bool ready = kerno::testing::wait_until(
        [&] {
          const auto status = value_of(serve, "waveform_peaks_status", peaks_of_file);
          if (status.value("generating", true) || status.at("levels").empty()) return false;
          for (const auto& level : status.at("levels"))
            if (!level.value("exists", false)) return false;
          return true;
        },
        std::chrono::minutes(10));
    if (!ready) throw std::runtime_error("the waveform peaks were not generated within 10 minutes");
    serve.stop();
  }

  // 16-bit mono PCM; a tone that changes pitch and level every 5 s, so that the waveform's
  // columns differ.
  static void write_stepped_tones(const fs::path& path) {
    constexpr int kRate = 8000;
    constexpr int kStep = 5 * kRate;
    constexpr std::array kHz{220.0, 370.0, 523.0, 311.0, 440.0, 659.0, 277.0};
    constexpr std::array kLevel{9000.0, 3000.0, 14000.0, 6000.0, 11000.0, 1500.0};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kRecordingSec * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t step = i / kStep;
      samples[i] = static_cast<std::int16_t>(kLevel[step % kLevel.size()] *
                                             std::sin(2 * M_PI * kHz[step % kHz.size()] * i / kRate));
    }
    kerno::testing::write_pcm16_wav(path, samples, kRate);
  }

  static nlohmann::json value_of(kerno::testing::KernoServe& serve, const std::string& command,
                                 const nlohmann::json& args) {
    auto answer = serve.call(command, args);
    if (!answer.value("ok", false)) throw std::runtime_error(command + " failed: " + answer.dump().substr(0, 300));
    return answer.value("value", nlohmann::json());
  }
};

constexpr int kOpenPairs = 7;

// Run by the window's page once it has loaded: on the welcome page, one untimed open of the
// file, then `kOpenPairs` pairs of the "load_file" round trip through the window's bridge
// (anchor) and a click on the file's row in "最近文件" timed to the frame after the first editor
// lines (rows) and to the frame after the peaks canvas holds a drawn column in the viewport's
// middle (rows and waveform), each open followed by the way back to the welcome page with the
// project closed.
// Marks of each open (ms from the click): the page's own commands that open the file and its
// waveform sent and answered, the peak files requested and fetched, the canvas in the page. The
// figures go to the desktop log in one line, as an object with "error" when the run could not
// finish.
constexpr const char* kOpenLongRecordingScript = R"js((async () => {
  const FILE_ID = __FILE_ID__;
  const PAIRS = __PAIRS__;
  const log = (message) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window open bench: " + message });
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const until = async (what, found) => {
    const t0 = performance.now();
    for (;;) {
      const value = found();
      if (value) return value;
      if (performance.now() - t0 > 600000) throw new Error("no " + what + " within 600 s");
      await frame();
    }
  };
  const enabled = (selector) => {
    const button = document.querySelector(selector);
    return button && !button.disabled ? button : null;
  };
  const rowButton = () => enabled(`ul[aria-label="最近文件"] li[data-file-id="${FILE_ID}"] button.ledger-row-main`);

  // What the page asks for while an open is timed: commands through the bridge, peak files.
  let marks = null;
  const mark = (name, last = false) => { if (marks && (last || !(name in marks))) marks[name] = performance.now() - marks.t0; };
  const MARKED = new Set(["project_load", "load_file", "ensure_waveform_peaks", "waveform_peaks_status", "native_audio_load"]);
  const bridge = window.webkit.messageHandlers.ipc;
  const post = bridge.postMessage.bind(bridge);
  bridge.postMessage = (body) => {
    const cmd = /^\{"cmd":"([a-z_]+)"/.exec(body)?.[1];
    const answered = post(body);
    if (MARKED.has(cmd)) {
      mark(cmd + "_sent");
      answered.then(() => mark(cmd + "_answered"));
    }
    return answered;
  };
  const pageFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const answer = pageFetch(input, init);
    if (String(input.url ?? input).includes(".dat")) {
      mark("peaks_requested");
      answer.then(() => { mark("peaks_first_fetched"); mark("peaks_last_fetched", true); });
    }
    return answer;
  };

  const waveDrawn = () => {
    const canvas = document.querySelector(".waveform-viewport-peaks-canvas");
    if (!canvas || canvas.width < 2 || canvas.height < 2) return false;
    const shell = canvas.parentElement.getBoundingClientRect();
    const scroller = document.querySelector(".waveform-tier-scroll")?.getBoundingClientRect();
    const x = Math.floor(((scroller ? scroller.left + scroller.width / 2 : shell.left) - shell.left) * (canvas.width / Math.max(1, shell.width)));
    const column = canvas.getContext("2d").getImageData(Math.min(canvas.width - 1, Math.max(0, x)), 0, 1, canvas.height).data;
    for (let i = 3; i < column.length; i += 4) if (column[i] !== 0) return true;
    return false;
  };

  const open = async () => {
    const row = await until("row of the file in 最近文件", rowButton);
    marks = { t0: performance.now() };
    row.click();
    let rows = null;
    await until("rows and waveform", () => {
      if (rows === null && document.querySelector(".cm-content .cm-line")) rows = performance.now() - marks.t0;
      if (document.querySelector(".waveform-viewport-peaks-canvas")) mark("canvas_in_page");
      return rows !== null && waveDrawn();
    });
    const wave = (await frame()) - marks.t0;
    const { t0, ...at } = marks;
    marks = null;
    return { rows, wave, at };
  };

  // From the editor the home button closes the project and shows the ledger's "所有" tab; the page
  // as loaded shows "最近".
  const backToWelcome = async () => {
    (await until("home button", () => enabled('nav[aria-label="主工作区"] button'))).click();
    await until("row in 最近文件 with the project closed", () => {
      if (document.querySelector(".cm-content") || document.querySelector('button[aria-label="关闭当前项目，返回主页"]')) return null;
      const recent = [...document.querySelectorAll('.ledger-tabs [role="tab"]')].find((tab) => tab.textContent.trim() === "最近");
      if (recent && recent.getAttribute("aria-selected") !== "true") recent.click();
      return rowButton();
    });
  };

  const round = (v) => Math.round(v * 10) / 10;
  try {
    await until("welcome page", () => document.querySelector(".welcome-greeting"));
    await open();
    await backToWelcome();
    const figures = { anchor: [], rows: [], wave: [], at: [] };
    for (let pair = 0; pair < PAIRS; pair += 1) {
      const t0 = performance.now();
      await window.__KERNO_IPC__.invoke("load_file", { fileId: FILE_ID });
      figures.anchor.push(round(performance.now() - t0));
      const opened = await open();
      figures.rows.push(round(opened.rows));
      figures.wave.push(round(opened.wave));
      figures.at.push(Object.fromEntries(Object.entries(opened.at).map(([k, v]) => [k, round(v)])));
      await backToWelcome();
    }
    await log("figures " + JSON.stringify(figures));
  } catch (e) {
    await log("figures " + JSON.stringify({ error: String(e) }));
  }
})();)js";

// The figures line of the page script in the desktop log.
nlohmann::json logged_figures(const fs::path& log) {
  const std::string text = kerno::testing::read_file(log);
  const std::string marker = "window open bench: figures ";
  const auto at = text.find(marker);
  if (at == std::string::npos) throw std::runtime_error("no figures in the desktop log");
  const auto begin = at + marker.size();
  return nlohmann::json::parse(text.substr(begin, text.find('\n', begin) - begin));
}

void BM_WindowOpensLongRecording(benchmark::State& st) {
  Xvfb xvfb;
  LongRecordingHome prepared;
  const fs::path log = kerno::testing::data_root_for(prepared.prepared.home.path()) / "logs" / "desktop.log";
  std::string script = kOpenLongRecordingScript;
  script.replace(script.find("__FILE_ID__"), 11, nlohmann::json(prepared.file_id).dump());
  script.replace(script.find("__PAIRS__"), 9, std::to_string(kOpenPairs));
  const Env env{{"XDG_DATA_HOME", prepared.prepared.home.path().string()}, {"DISPLAY", xvfb.display()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"KERNO_SKIP_BUNDLED_ASR", "1"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"KERNO_TEST_PAGE_SCRIPT", script}};
  fs::remove(log);
  nlohmann::json figures;
  try {
    seconds_to_signal({program()}, env, log, "window open bench: figures", std::chrono::minutes(30));
    figures = logged_figures(log);
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
    return;
  }
  if (figures.contains("error")) {
    st.SkipWithError(figures["error"].get<std::string>().c_str());
    return;
  }
  const auto ms = [&](const char* key) { return figures.at(key).get<std::vector<double>>(); };
  const auto anchor = ms("anchor"), rows = ms("rows"), wave = ms("wave");
  std::size_t pair = 0;
  for (auto _ : st) st.SetIterationTime(wave.at(pair++) / 1000.0);
  using kerno::bench::median;
  st.counters["anchor_ms"] = median(anchor);
  st.counters["rows_ms"] = median(rows);
  st.counters["rows_and_waveform_ms"] = median(wave);
  st.counters["ratio"] = median(rows) / median(anchor);
  for (std::size_t i = 0; i < anchor.size(); ++i) {
    st.counters[fmt::format("anchor_ms_{}", i + 1)] = anchor[i];
    st.counters[fmt::format("rows_ms_{}", i + 1)] = rows[i];
    st.counters[fmt::format("rows_and_waveform_ms_{}", i + 1)] = wave[i];
  }
  // Where the time went: the median of each mark the opens share.
  std::map<std::string, std::vector<double>> marks;
  for (const auto& at : figures.at("at"))
    for (const auto& [name, value] : at.items()) marks[name].push_back(value.get<double>());
  for (const auto& [name, values] : marks)
    if (values.size() == anchor.size()) st.counters["at_" + name + "_ms"] = median(values);
}
BENCHMARK(BM_WindowOpensLongRecording)->Iterations(kOpenPairs)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
