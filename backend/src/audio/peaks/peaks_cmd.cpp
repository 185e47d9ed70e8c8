/*
 * Answers the page's requests for waveform peaks and makes missing or outdated sets in the
 * background. A request reads the stored audio path, settles on a best duration, looks at the
 * cached set and either serves it from disk or takes the file's generation lock and queues the
 * work. The lock travels with the queued task, which decodes, stores the duration found and
 * releases the lock. What ties requests together is the lock and the files on disk, so each
 * decision made without the lock is made again once it is held. The worker pool is the one piece
 * of shared memory and must be ended after the stop request.
 */
#include "audio/peaks/peaks_cmd.hpp"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audio/peaks/ffmpeg.hpp"
#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "storage/duration_probe.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/media_duration_cache.hpp"
#include "storage/peak_paths.hpp"
#include "storage/queries.hpp"
#include "utils/stop_request.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::audio::peaks::peaks_cmd {

namespace fs = std::filesystem;
namespace peaks = audio::peaks;
using peaks::PeaksGenerationLock;
using peaks::PeaksMetaFile;
using storage::peak_paths::remove_peaks_data_for_file;

namespace {

// A missing value, NaN, an infinity, zero and a negative number all count as no duration.
bool usable(std::optional<double> d) { return d && std::isfinite(*d) && *d > 0; }

// A few worker threads shared by every generation. The pool itself is never freed, so that a
// process ending without end_generations_for_exit (a test binary) does not end on a joinable thread.
class GenerationPool {
 public:
  static GenerationPool& instance() {
    static auto* pool = new GenerationPool();
    return *pool;
  }
  // Fails with the system's text when no worker could be started, or once the program is ending.
  std::expected<void, std::string> post(std::function<void()> task) {
    // One lock covers the ending check and the push, so no task can enter the queue after end()
    // has set the flag.
    std::lock_guard lock(mutex_);
    if (ending_) return std::unexpected(std::string("程序正在退出"));
    try {
      // Workers start on demand, one per post until the limit: the first two posts each start a
      // thread and the third finds both there. A new worker waits in run() for this mutex, so it
      // sees the task pushed below.
      if (workers_.size() < kGenerationWorkers) workers_.emplace_back([this] { run(); });
    } catch (const std::system_error& e) {
      // With one worker already running, the failed start of another costs only speed. With none,
      // the task would sit in the queue for ever, so the caller gets the error.
      if (workers_.empty()) return std::unexpected(std::string(e.what()));
    }
    queue_.push_back(std::move(task));
    ready_.notify_one();
    return {};
  }

  // The workers run what is queued (each task sees the stop request and lets its lock go) and end.
  void end() {
    std::vector<std::thread> workers;
    {
      // The threads are swapped out under the lock but joined outside it: run() needs the mutex to
      // take the remaining tasks, so joining with it held would deadlock. A second call finds no
      // threads and returns at once.
      std::lock_guard lock(mutex_);
      ending_ = true;
      workers.swap(workers_);
    }
    ready_.notify_all();
    for (auto& w : workers)
      if (w.joinable()) w.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || ending_; });
        // The wait also ends on ending_, but a worker leaves only when the queue is empty, so
        // tasks queued before the end still run and can release their locks.
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex free, so a long decode blocks neither post() nor the other worker.
      task();
    }
  }

  // Guards the queue, the worker list and the ending flag.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool ending_ = false;
};

// Lists every level with its path. With `look` false the disk is not asked, and `exists` and
// `generating` stay false; that is the answer for ids that are not canonical.
WaveformPeaksStatus levels_status(const fs::path& folder, std::string_view file_id, bool look) {
  WaveformPeaksStatus s;
  std::error_code ec;
  for (const auto& l : peaks::PEAK_LEVELS) {
    fs::path p = storage::peak_paths::peak_file_path(folder, file_id, l.level);
    // A path may hold bytes that are not UTF-8, while this text goes into JSON. A failed file
    // check lands in `ec` and reads as a missing level.
    s.levels.push_back({l.level, l.pixels_per_second, utils::text::to_valid_utf8(p.string()),
                        look && fs::is_regular_file(p, ec)});
  }
  s.generating = look && peaks::peaks_generation_in_progress(folder, file_id);
  return s;
}

// `best` is `best_duration` of the medium and the caller's duration, measured once per command.
peaks::StaleCheckOptions stale_check_options_cache_fresh(const fs::path& folder, std::string_view file_id,
                                                         std::optional<double> best, std::optional<double> media) {
  // The caller's duration comes first, then the one of the existing meta data, then `best`. With a
  // caller's 0, a meta duration of 61.2 and a best of 60, the check is made against 61.2.
  if (usable(media)) return {media};
  if (auto meta = load_existing_meta(folder, file_id); meta && usable(meta->duration_sec)) return {meta->duration_sec};
  return {best};
}

// The meta duration is consulted only for a complete set; with a level missing the check uses
// `best`, which may be empty.
peaks::StaleCheckOptions options_for(bool levels, const fs::path& folder, std::string_view file_id,
                                     std::optional<double> best, std::optional<double> media) {
  return levels ? stale_check_options_cache_fresh(folder, file_id, best, media) : peaks::StaleCheckOptions{best};
}

// True means the set was removed and has to be made again, false that it may be served. `force`
// skips the check and removes without asking. Call it with the generation lock held, or another
// owner's fresh files could be deleted.
std::expected<bool, std::string> invalidate_peaks_if_stale_with_options(const fs::path& folder, std::string_view file_id,
                                                                        const fs::path& audio, bool force,
                                                                        const peaks::StaleCheckOptions& options) {
  bool stale = false;
  if (!force) {
    auto s = peaks::peaks_cache_is_stale(folder, file_id, audio, options);
    if (!s) return std::unexpected(s.error());
    stale = *s;
  }
  if (!force && !stale) return false;
  remove_peaks_data_for_file(folder, file_id);
  return true;
}

std::expected<void, std::string> spawn_peaks_generation(const DbState& state, const fs::path& audio,
                                                        const fs::path& folder, const std::string& file_id,
                                                        PeaksGenerationLock lock) {
  // The task is kept in a std::function, which needs a copyable closure; the shared pointer gives
  // it one whatever the lock itself allows. If post() refuses, the closure takes the last
  // reference with it and the guard ends there.
  auto held = std::make_shared<PeaksGenerationLock>(std::move(lock));
  // Everything is captured by value, because the request has returned long before a queued task
  // runs.
  return GenerationPool::instance().post([state, audio, folder, file_id, held] {
    // Taken over while it waited: the new owner makes the set. At the program's end the lock goes
    // with the work, so that the next start does not read a generation nobody runs.
    auto go_on = [&] { return !utils::stop_request::stop_requested() && held->still_owned(); };
    if (!go_on()) return held->release();
    // The lock's age counts from the start of the work, not from the queueing.
    held->touch();
    // `go_on` is handed down, so ownership and the stop request are asked about again during the
    // work and before the ffmpeg attempt.
    auto report = generate_peaks_with_optional_ffmpeg_remux(audio, folder, file_id, go_on);
    if (report) {
      // The peak files are already written here, so a database failure is ignored and does not
      // turn the generation into an error.
      if (auto conn = storage::queries::open_db(state)) (void)storage::queries::update_file_duration_sec(**conn, file_id, report->duration_sec);
    } else if (!utils::stop_request::stop_requested()) {
      // The request was answered when the work was queued, so the log is where this error goes. A
      // failure during the program's end is expected and stays out of it.
      base::desktop_log::append_desktop_log_line(state.app_data_root,
                                     fmt::format("ERROR waveform_peaks generation failed {}: {}", file_id, report.error()));
    }
    // Released last, so that the duration has been stored by the time others see the lock gone.
    held->release();
  });
}

}  // namespace

void to_json(Json& j, const WaveformPeakLevelStatus& s) {
  j = Json{{"level", s.level}, {"pixelsPerSecond", s.pixels_per_second}, {"path", s.path}, {"exists", s.exists}};
}

// The keys for sample rate and duration are written even when the values are missing.
void to_json(Json& j, const WaveformPeaksStatus& s) {
  Json levels = Json::array();
  for (const auto& l : s.levels) levels.push_back(l);
  j = Json{{"levels", levels}, {"sampleRate", or_null(s.sample_rate)}, {"durationSec", or_null(s.duration_sec)},
           {"generating", s.generating}};
}

fs::path peaks_dir(const DbState& state, std::string_view project_id) {
  return storage::peak_paths::project_peaks_dir(state, project_id);
}

// File presence and the running state are read now, while `meta` was loaded by the caller and may
// be slightly older. Without it, sample rate and duration stay empty.
WaveformPeaksStatus status_from_disk(const fs::path& folder, std::string_view file_id,
                                     const std::optional<PeaksMetaFile>& meta) {
  auto s = levels_status(folder, file_id, true);
  if (meta) {
    s.sample_rate = meta->sample_rate;
    s.duration_sec = meta->duration_sec;
  }
  return s;
}

WaveformPeaksStatus status_from_disk_with_duration(const fs::path& folder, std::string_view file_id,
                                                   const std::optional<PeaksMetaFile>& meta,
                                                   std::optional<double> duration) {
  auto s = status_from_disk(folder, file_id, meta);
  // A duration from the meta file is kept even when `duration` differs.
  if (!meta) s.duration_sec = duration;
  return s;
}

std::optional<PeaksMetaFile> load_existing_meta(const fs::path& folder, std::string_view file_id) {
  if (auto meta = peaks::load_peaks_meta(folder, file_id)) return meta;
  fs::path level1 = storage::peak_paths::peak_file_path(folder, file_id, 1);
  std::error_code ec;
  if (!fs::is_regular_file(level1, ec)) return std::nullopt;
  auto h = peaks::read_level_header(level1);
  // A rate of 0 would make the division below meaningless.
  if (!h || h->sample_rate == 0) return std::nullopt;
  // Columns times samples per column, divided by the rate: 480 samples per column, 6,000 columns
  // and 48,000 Hz give 60 s. A partly filled last column counts as a whole one, so the result can
  // be slightly long. The four levels are named without checking that their files exist.
  return PeaksMetaFile{h->sample_rate, double(h->samples_per_pixel) * double(h->length) / double(h->sample_rate),
                       {0, 1, 2, 3}, std::nullopt};
}

std::optional<double> best_duration(const DbState& state, const std::string& file_id, const fs::path& audio,
                                    std::optional<double> media_duration) {
  std::optional<double> probed;
  // Without a database there is no remembered value, so the file is probed directly.
  if (auto conn = storage::queries::open_db(state)) probed = storage::media_duration_cache::medium_duration(**conn, file_id, audio);
  else probed = storage::duration_probe::probe_audio_duration_sec(audio);
  std::optional<double> best;
  // Unusable candidates are skipped: 0, 59.8 and 60.0 give 60.0. If none is usable the result is
  // empty, and callers must expect that.
  for (auto d : {media_duration, probed, generate::probe_track_duration_sec(audio)})
    if (usable(d) && (!best || *d > *best)) best = d;
  return best;
}

std::expected<peaks::PeaksGenerationReport, std::string> generate_peaks_with_optional_ffmpeg_remux(
    const fs::path& audio, const fs::path& folder, std::string_view file_id,
    const generate::StillOwner& still_owner) {
  // The first attempt is strict about the container's declared length; the attempt on the rebuilt
  // file below is not.
  auto first = generate::generate_all_levels_inner(audio, folder, file_id, false, std::nullopt, still_owner);
  if (first) return first;
  if (!ffmpeg::decoder_error_eligible_for_ffmpeg_remux(first.error())) return first;
  // A rebuild can take long, so it is not begun for a lock that was lost or a program that is
  // ending.
  if (still_owner && !still_owner()) return first;
  fs::path scratch = peaks::peaks_remux_scratch_path(folder, file_id);
  auto timeout = ffmpeg::remux_timeout_for(audio);
  // Only a starting value; both branches below replace it.
  std::expected<peaks::PeaksGenerationReport, std::string> second = std::unexpected(std::string());
  // The scratch file is what gets decoded, but the fingerprint is taken from `audio`, because
  // later staleness checks compare the set with the original and the scratch file is gone by then.
  if (auto remuxed = ffmpeg::remux_audio_to_pcm_wav_with_options(audio, scratch, timeout, false); remuxed)
    second = generate::generate_all_levels_inner(scratch, folder, file_id, true, audio, still_owner);
  else
    second = std::unexpected(remuxed.error());
  std::error_code ec;
  // Removed after success and failure alike; a failed removal does not change the result.
  fs::remove(scratch, ec);
  if (second) return second;
  // Keeps both texts, since the direct decoder's error names the cause and the second only why the
  // way round it failed.
  return std::unexpected(fmt::format("{}；ffmpeg remux 回退失败: {}", first.error(), second.error()));
}

// Looks first without the lock, so a good cached set is served cheaply, then takes the lock and
// checks again. `depth` counts the reruns and starts at 0.
std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks_sync_with_depth(
    const DbState& state, const std::string& project_id, const std::string& file_id, bool force,
    std::optional<double> media_duration, std::uint8_t depth) {
  std::optional<std::string> stored;
  {
    // The connection lives only in this block and is not held open during the probing and file
    // work below.
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    auto row = storage::queries::first_row(**conn, "SELECT audio_path FROM files WHERE id = ?1 AND project_id = ?2", file_id,
                                project_id);
    if (!row) return std::unexpected(row.error());
    stored = row->get_optional_text(0);
  }
  // Ids name files on disk: only the canonical form of a stored row's ids gets there.
  if (!utils::uuid::is_canonical(file_id) || !utils::uuid::is_canonical(project_id))
    return levels_status(peaks_dir(state, project_id), file_id, false);
  const fs::path folder = peaks_dir(state, project_id);
  // A row without audio has nothing to generate from, so the answer shows the disk and carries no
  // rate or duration.
  if (!stored || stored->empty()) return status_from_disk(folder, file_id, std::nullopt);
  auto resolved = storage::media_base::dir::resolve_audio_path(state.app_data_root, *stored);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& audio = *resolved;

  auto best = best_duration(state, file_id, audio, media_duration);
  if (best) {
    if (auto conn = storage::queries::open_db(state)) (void)storage::queries::update_file_duration_sec(**conn, file_id, *best);
  }
  // Must come before the questions about a running generation, or an abandoned lock would pass for
  // live work.
  peaks::reclaim_stale_peaks_lock(folder, file_id, best);

  bool levels = peaks::all_peak_levels_exist(folder, file_id);
  auto options = options_for(levels, folder, file_id, best, media_duration);
  bool generate = false;
  if (force) {
    // While a generation runs, a forced request deletes nothing, since that would pull files from
    // under the owner; it ends with a status answer.
    if (!peaks::peaks_generation_in_progress(folder, file_id)) {
      remove_peaks_data_for_file(folder, file_id);
      generate = true;
    }
  } else {
    auto stale = peaks::peaks_cache_is_stale(folder, file_id, audio, options);
    if (!stale) return std::unexpected(stale.error());
    if (*stale && !peaks::peaks_generation_in_progress(folder, file_id)) {
      remove_peaks_data_for_file(folder, file_id);
      generate = true;
    }
  }
  // Served without taking the lock. An incomplete set goes on even when it was not found stale.
  if (!generate && levels) return status_from_disk(folder, file_id, load_existing_meta(folder, file_id));

  // The outer result carries an error; an empty inner one means somebody else holds the lock.
  auto lock = peaks::try_acquire_peaks_lock(folder, file_id);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) {
    // The other holder has let go and left no complete set, so the whole flow runs again, forced.
    // Depth 0 leads to 1 and 1 to 2, where it stops: at most three passes.
    if (depth < 2 && !peaks::peaks_generation_in_progress(folder, file_id) && !peaks::all_peak_levels_exist(folder, file_id))
      return ensure_waveform_peaks_sync_with_depth(state, project_id, file_id, true, media_duration, depth + 1);
    return status_from_disk_with_duration(folder, file_id, load_existing_meta(folder, file_id), best);
  }
  // Another owner may have finished a set between the first look and the lock, so the earlier
  // findings are no longer used.
  bool levels2 = peaks::all_peak_levels_exist(folder, file_id);
  auto options2 = options_for(levels2, folder, file_id, best, media_duration);
  auto removed = invalidate_peaks_if_stale_with_options(folder, file_id, audio, force, options2);
  if (!removed) return std::unexpected(removed.error());  // the guard deletes the lock file
  // The set turned out complete and current, so nothing is queued and the lock ends with this
  // function.
  if (levels2 && !*removed) return status_from_disk(folder, file_id, load_existing_meta(folder, file_id));
  // Read while the lock is still held here, so the answer shows the generation it starts.
  auto answer = status_from_disk(folder, file_id, std::nullopt);
  answer.duration_sec = best;
  // Ownership of the lock moves into the task here; this function must not use it afterwards.
  if (auto spawned = spawn_peaks_generation(state, audio, folder, file_id, std::move(**lock)); !spawned)
    return std::unexpected(fmt::format("peaks 任务失败: {}", spawned.error()));
  return answer;
}

std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks(base::AppHandle& app, const DbState& state,
                                                                      const std::string& project_id,
                                                                      const std::string& file_id,
                                                                      std::optional<bool> force,
                                                                      std::optional<double> media_duration_sec) {
  // The arguments are copied because the work runs on another thread. A missing `force` means
  // false.
  auto ran = base::blocking_task::run_blocking_task(app, [state, project_id, file_id, force, media_duration_sec] {
    return ensure_waveform_peaks_sync_with_depth(state, project_id, file_id, force.value_or(false), media_duration_sec, 0);
  });
  // This error means the task itself failed to run; errors of the flow inside it come back
  // unchanged in the inner result.
  if (!ran) return std::unexpected(fmt::format("peaks 任务失败: {}", ran.error()));
  return std::move(*ran);
}

void end_generations_for_exit() { GenerationPool::instance().end(); }

// Starts and probes nothing and takes no lock. Ids that are not canonical get the level list
// without a look at the disk.
WaveformPeaksStatus waveform_peaks_status(const DbState& state, const std::string& project_id,
                                          const std::string& file_id) {
  const fs::path folder = peaks_dir(state, project_id);
  if (!utils::uuid::is_canonical(file_id) || !utils::uuid::is_canonical(project_id))
    return levels_status(folder, file_id, false);
  return status_from_disk(folder, file_id, load_existing_meta(folder, file_id));
}

}  // namespace kerno::audio::peaks::peaks_cmd
