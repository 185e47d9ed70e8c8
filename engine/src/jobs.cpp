/*
 * Queues transcription jobs and runs them one at a time on a single worker thread. submit()
 * registers a job and wakes the worker, which turns the audio, or the scripted segments, into
 * windows and adds the result of one window after another to the job. Status, waiting and
 * cancelling come from other threads and meet the worker through mutex_ and the condition variable
 * wake_. A job ends in finish(), which also limits how many ended jobs are remembered.
 * Cancellation is a flag checked between windows, so a window under way is not interrupted.
 */
#include "jobs.hpp"

#include "audio_decode.hpp"
#include "transcript.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

namespace kerno::engine {

namespace {

constexpr std::string_view kRecognitionEngine = "kerno-asr:pocketsphinx-en-us";
constexpr std::string_view kScriptedEngine = "kerno-asr:scripted";

struct JobError {
  std::string code;
  std::string message;
};

// Scripted windows leave words empty; recognised ones fill both, with the segments derived from
// the words.
struct WindowResult {
  nlohmann::json segments = nlohmann::json::array();
  std::vector<Word> words;
};

// What a job works through: a number of windows and how to produce each one.
struct WindowedWork {
  int window_count = 1;
  // Stays empty for scripted work, which has no audio to measure.
  std::optional<double> duration_sec;
  std::string engine;
  bool word_times = false;
  // Called with indexes from 0 up to window_count - 1. The function holds its own data, so it
  // works after the job's audio has been released.
  std::function<std::expected<WindowResult, JobError>(int)> window;
};

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The latest end time sets the number of windows, rounded up: an end two and a half windows in
// gives 3. An empty list still gives one window, so the job runs its normal course and ends
// without segments.
WindowedWork scripted_work(const nlohmann::json& segments) {
  double last_end = 0.0;
  for (const auto& seg : segments) last_end = std::max(last_end, seg["end_sec"].get<double>());
  const int count = std::max(1, static_cast<int>(std::ceil(last_end / kWindowSec)));
  WindowedWork work{count, std::nullopt, std::string(kScriptedEngine), false, {}};
  work.window = [segments, count](int index) -> std::expected<WindowResult, JobError> {
    WindowResult result;
    for (const auto& seg : segments) {
      // A segment belongs to the window it starts in, even if it ends in a later one, so it is
      // reported once. The clamp covers a start right on the final boundary: start and end both at
      // two windows give count 2 and a raw index of 2, which becomes 1.
      const int home = std::min(count - 1, static_cast<int>(seg["start_sec"].get<double>() / kWindowSec));
      if (home != index) continue;
      result.segments.push_back({{"confidence", 1.0},
                                 {"end_sec", seg["end_sec"]},
                                 {"kind", "speech"},
                                 {"low_confidence", false},
                                 {"start_sec", seg["start_sec"]},
                                 {"text", seg["text"]}});
    }
    return result;
  };
  return work;
}

// Decodes all the audio up front, so a bad file fails before the first window. The view is needed
// only during this call, but the model is captured by reference and must outlive the returned
// work.
std::expected<WindowedWork, JobError> recognition_work(std::string_view audio, ModelHolder& model) {
  auto decoded = decode_to_pcm16k(audio);
  if (!decoded) return std::unexpected(JobError{"ffmpeg_failed", decoded.error()});
  // std::function may copy its closure; sharing the samples keeps such copies cheap.
  auto pcm = std::make_shared<std::vector<std::int16_t>>(std::move(*decoded));
  const auto window_samples = static_cast<std::size_t>(kWindowSec * kSampleRate);
  // Division rounded up: one sample more than a full window gives 2. Empty audio gives one window
  // with no samples.
  const int count = std::max<int>(1, static_cast<int>((pcm->size() + window_samples - 1) / window_samples));
  WindowedWork work{count, static_cast<double>(pcm->size()) / kSampleRate, std::string(kRecognitionEngine), true, {}};
  work.window = [pcm, window_samples, &model](int index) -> std::expected<WindowResult, JobError> {
    const auto begin = std::min(pcm->size(), static_cast<std::size_t>(index) * window_samples);
    const auto end = std::min(pcm->size(), begin + window_samples);
    // The window's start on the time scale of the whole recording: sample 160,000 at 16 kHz is
    // 10,000 ms. Widening to 64 bits before multiplying avoids overflow on long audio.
    const auto offset_ms = static_cast<std::int64_t>(begin) * 1000 / kSampleRate;
    std::expected<std::vector<Word>, std::string> words;
    // Two failures are kept apart: ran reports that no recogniser could be had, words that
    // recognition itself failed.
    auto ran = model.with_recognizer([&](Recognizer& recognizer) {
      words = recognizer.recognize(std::span(pcm->data() + begin, end - begin), offset_ms);
    });
    if (!ran) return std::unexpected(JobError{"funasr_model_unavailable", ran.error()});
    if (!words) return std::unexpected(JobError{"funasr_generate_failed", words.error()});
    WindowResult result;
    result.segments = segments_from_words(*words);
    result.words = std::move(*words);
    return result;
  };
  return work;
}

}  // namespace

// Once submitted, a job is shared between threads, and its progress and result fields are changed
// under mutex_. cancel_requested is atomic because the window loop reads it without the lock. The
// phase goes from queued to running and ends as done, error or cancelled; a queued job can go
// straight to cancelled.
struct JobManager::Job {
  std::string id;
  TranscribeRequest request;
  std::string phase = "queued";
  int window_index = 0;
  int window_count = 0;
  std::string engine;
  std::optional<double> duration_sec;
  nlohmann::json segments = nlohmann::json::array();
  std::vector<Word> words;
  bool word_times = false;
  std::vector<std::string> warnings;
  std::optional<JobError> error;
  nlohmann::json document;
  std::atomic<bool> cancel_requested{false};
};

// Twelve random bytes become 24 hex digits, zero-padded so that 10 is written "0a"; with the
// prefix "job-" the id has 28 characters. If OpenSSL can't supply the bytes, random_device does.
std::string random_id(std::string_view prefix) {
  std::array<unsigned char, 12> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::string id(prefix);
  for (auto b : bytes) id += fmt::format("{:02x}", b);
  return id;
}

// The thread starts inside the initialiser list, so the members worker_loop uses must be declared
// ahead of worker_.
JobManager::JobManager(const EngineConfig& config, ModelHolder& model)
    : config_(config), model_(model), worker_([this] { worker_loop(); }) {}

// Flags all known jobs so that the running one stops at its next check; jobs still queued are not
// started. The lock is released before join() because the worker needs it to finish. Destruction
// can therefore take as long as the current window.
JobManager::~JobManager() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) job->cancel_requested = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::string JobManager::submit(TranscribeRequest request) {
  auto job = std::make_shared<Job>();
  job->id = random_id("job-");
  job->request = std::move(request);
  {
    // The job enters the map and the queue under one lock, so its id is known to status() and
    // cancel() before the caller receives it.
    std::lock_guard lock(mutex_);
    jobs_[job->id] = job;
    queue_.push_back(job);
  }
  wake_.notify_all();
  return job->id;
}

void JobManager::worker_loop() {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
      if (job->cancel_requested) {
        finish(*job, "cancelled");
        continue;
      }
      // Done under the lock that took the job off the queue, so counts() doesn't miss a job
      // between the two states.
      job->phase = "running";
      ++running_;
    }
    // Runs without the lock, so status and cancel requests get through during recognition; run()
    // takes the lock for short updates.
    run(*job);
    std::lock_guard lock(mutex_);
    --running_;
  }
}

// Applies the scripted delays after a window and returns false if the job was cancelled. Both
// waits release mutex_ while sleeping, and cancelling wakes them early.
bool JobManager::pause_for_window(Job& job) {
  std::unique_lock lock(mutex_);
  if (config_.script.window_ms > 0) {
    wake_.wait_for(lock, std::chrono::milliseconds(config_.script.window_ms),
                   [&] { return job.cancel_requested.load(); });
  }
  if (const auto& hold = config_.script.window_hold) {
    // The marker names the window held; the test removes it to let the window finish.
    std::ofstream(*hold, std::ios::trunc) << job.window_index;
    std::error_code ec;
    // Deleting a file can't signal wake_, so the marker is polled every 20 ms. With an error code
    // passed, exists() reports false on failure instead of throwing, which ends the hold.
    while (!job.cancel_requested && std::filesystem::exists(*hold, ec)) {
      wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return job.cancel_requested.load(); });
    }
  }
  return !job.cancel_requested;
}

void JobManager::run(Job& job) {
  const auto fail = [&](JobError error) {
    std::lock_guard lock(mutex_);
    job.error = std::move(error);
    finish(job, "error");
  };
  // Checked before any decoding, so a scripted failure doesn't depend on the audio sent.
  if (config_.script.payload_error_code) {
    return fail({*config_.script.payload_error_code, config_.script.payload_error_message});
  }
  std::expected<WindowedWork, JobError> work =
      config_.script.segments ? WindowedWork(scripted_work(*config_.script.segments))
                              : recognition_work(job.request.audio, model_);
  if (!work) return fail(work.error());
  {
    // The encoded audio is no longer needed once the work exists, so its memory is given back
    // before the long part begins.
    std::lock_guard lock(mutex_);
    job.request.audio.clear();
    job.request.audio.shrink_to_fit();
    job.window_count = work->window_count;
    job.engine = work->engine;
    job.duration_sec = work->duration_sec;
    job.word_times = work->word_times;
    if (!is_blank(job.request.hotwords)) job.warnings.push_back("hotword_param_unsupported");
    if (work->window_count > 1)
      job.warnings.push_back(fmt::format("transcribe_windowed:windows={}", work->window_count));
  }
  for (int index = 0; index < work->window_count; ++index) {
    if (job.cancel_requested) break;
    auto result = work->window(index);
    if (!result) return fail(result.error());
    // The window is added only after the pause, so a cancel during the pause drops its result.
    if (!pause_for_window(job)) break;
    // Held just while this window is merged, then released before the next one starts. status()
    // sees whole windows and a window_index that matches them.
    std::lock_guard lock(mutex_);
    for (auto& seg : result->segments) job.segments.push_back(std::move(seg));
    std::move(result->words.begin(), result->words.end(), std::back_inserter(job.words));
    job.window_index = index + 1;
  }
  std::lock_guard lock(mutex_);
  // request_cancel sets the flag under the same mutex, so a cancel accepted while the job was
  // running can't be followed by "done".
  if (job.cancel_requested) return finish(job, "cancelled");
  if (job.segments.empty()) job.warnings.push_back("funasr_no_sentence_segments");
  TranscriptParts parts;
  parts.segments = job.segments;
  if (job.word_times) parts.timed_words = timed_words_json(job.words);
  parts.engine = job.engine;
  parts.duration_sec = job.duration_sec;
  parts.warnings = job.warnings;
  parts.segmentation_mode = job.window_count > 1 ? "transcribe_windowed" : "word_pauses";
  // The document is stored before the phase becomes "done", within one lock, so a reader that sees
  // "done" also finds the document.
  job.document = transcript_document(parts);
  finish(job, "done");
}

// The caller must hold mutex_, and a job must come here once, since its id is added to finished_
// each time.
void JobManager::finish(Job& job, std::string phase) {
  job.phase = std::move(phase);
  job.request.audio.clear();
  if (job.error) {
    std::cerr << "[kerno-asr-sidecar] job " << job.id << " failed: " << job.error->code << " "
              << job.error->message << "\n";
  }
  finished_.push_back(job.id);
  // Beyond the limit the job that ended first is forgotten, and status() then answers "unknown"
  // for it. Threads that hold a shared_ptr can still read it.
  while (finished_.size() > kKeptFinishedJobs) {
    jobs_.erase(finished_.front());
    finished_.pop_front();
  }
  // The worker, the pauses and the waiting requests all share wake_, so waking a single thread
  // might reach the wrong one.
  wake_.notify_all();
}

nlohmann::json JobManager::status(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return {{"phase", "unknown"}};
  const Job& job = *it->second;
  // A finished job starts from its full document and the fields below are laid over it.
  // segments_delta carries all segments so far, not just those added since the last poll.
  nlohmann::json status = job.phase == "done" ? job.document : nlohmann::json::object();
  status["job_id"] = job.id;
  status["phase"] = job.phase;
  status["window_index"] = job.window_index;
  status["window_count"] = job.window_count;
  status["segments_total"] = job.segments.size();
  status["segments_delta"] = job.segments;
  status["engine"] = job.engine;
  status["warnings"] = job.warnings;
  status["message"] = job.error ? job.error->message : job.phase == "cancelled" ? "cancelled" : "ok";
  if (job.error) status["error"] = {{"code", job.error->code}, {"message", job.error->message}};
  return status;
}

// Blocks until the job ends. At each interval it asks whether the client is still there and
// cancels the job if not; an empty client_gone turns that check off.
nlohmann::json JobManager::wait_document(const std::string& job_id, const std::function<bool()>& client_gone) {
  std::unique_lock lock(mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return {{"error", {{"code", "job_lost"}, {"message", "job no longer known"}}}};
  // This copy of the pointer keeps the job readable even if finish() drops it from the map during
  // the wait.
  auto job = it->second;
  const auto ended = [&] { return job->phase == "done" || job->phase == "error" || job->phase == "cancelled"; };
  while (!wake_.wait_for(lock, kClientCheckInterval, ended)) {
    if (!client_gone || job->cancel_requested) continue;
    // The callback runs unlocked so that it can't hold up the worker. The job may end in the
    // meantime, hence the second look at ended() before cancelling.
    lock.unlock();
    const bool gone = client_gone();
    lock.lock();
    if (gone && !ended()) {
      std::cerr << "[kerno-asr-sidecar] job " << job->id << " cancelled: client disconnected\n";
      request_cancel(*job);
    }
  }
  if (job->phase == "done") return job->document;
  TranscriptParts parts;
  parts.engine = job->engine;
  parts.warnings = job->warnings;
  auto doc = transcript_document(parts);
  // A failed or cancelled job still yields a transcript document, without segments but with an
  // error object added.
  doc["error"] = job->error ? nlohmann::json{{"code", job->error->code}, {"message", job->error->message}}
                            : nlohmann::json{{"code", "cancelled"}, {"message", "cancelled"}};
  return doc;
}

// The caller must hold mutex_. A queued job ends right here, while a running one is only flagged
// and ends when the worker next checks. Returns false, and sets no flag, for a job that has
// already ended.
bool JobManager::request_cancel(Job& job) {
  const bool active = job.phase == "queued" || job.phase == "running";
  if (active) job.cancel_requested = true;
  if (job.phase == "queued") {
    // Taken out of the queue first; otherwise the worker would pick it up later and finish it a
    // second time.
    std::erase_if(queue_, [&](const std::shared_ptr<Job>& queued) { return queued.get() == &job; });
    finish(job, "cancelled");
  }
  wake_.notify_all();
  return active;
}

nlohmann::json JobManager::cancel(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return nullptr;
  Job& job = *it->second;
  const bool active = request_cancel(job);
  // The phase is read after the request, so a queued job answers "cancelled" and a running one
  // still answers "running". An unknown id gets null above.
  return {{"cancelled", active}, {"job_id", job.id}, {"phase", job.phase}};
}

QueueCounts JobManager::counts() const {
  std::lock_guard lock(mutex_);
  return {static_cast<int>(queue_.size()), running_};
}

}  // namespace kerno::engine
