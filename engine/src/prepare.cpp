/*
 * Runs one preparation at a time on a background thread and keeps its state for polling. Starting
 * a job resets the state and launches the thread, which picks a target directory, copies the
 * system model there and records how it ended. The copy itself runs without the mutex, which
 * guards the status fields and is taken briefly for each update. Cancelling raises an atomic flag
 * that the copier polls, so the phase stays "running" until the thread reacts.
 */
#include "prepare.hpp"

#include "jobs.hpp"
#include "model_store.hpp"

#include <chrono>
#include <iostream>

namespace kerno::engine {

namespace {
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// The thread uses this object's members, so it must be joined before they go; destroying a
// joinable std::thread would also terminate the program.
PrepareManager::~PrepareManager() {
  cancel_ = true;
  cancelled_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

nlohmann::json PrepareManager::start(const std::string& model_id, bool force) {
  std::lock_guard lock(mutex_);
  if (phase_ == "running") return {{"job_id", job_id_}, {"reason", "already_running"}, {"started", false}};
  // Joining with mutex_ held cannot deadlock: the phase leaves "running" inside end(), which is
  // the last step of run() that takes the mutex.
  if (thread_.joinable()) thread_.join();  // the previous job has ended
  cancel_ = false;
  phase_ = "running";
  message_ = "starting";
  percent_ = 0;
  updated_at_ms_ = now_ms();
  job_id_ = random_id("prepare-");
  model_id_ = model_id;
  error_code_.clear();
  error_message_.clear();
  result_ = nullptr;
  // The id is captured by value because the caller's string may be gone while the job still runs.
  thread_ = std::thread([this, model_id, force] { run(model_id, force); });
  return {{"job_id", job_id_}, {"reason", nullptr}, {"started", true}};
}

nlohmann::json PrepareManager::status() const {
  std::lock_guard lock(mutex_);
  nlohmann::json status = {{"phase", phase_},
                           {"message", message_},
                           {"progress_percent", percent_ ? nlohmann::json(*percent_) : nlohmann::json()},
                           {"updated_at_ms", updated_at_ms_},
                           {"stale", phase_ == "running" && now_ms() - updated_at_ms_ > kPrepareStaleMs},
                           {"job_id", job_id_.empty() ? nlohmann::json() : nlohmann::json(job_id_)},
                           {"model_id", model_id_.empty() ? nlohmann::json() : nlohmann::json(model_id_)},
                           {"error_code", error_code_.empty() ? nlohmann::json() : nlohmann::json(error_code_)}};
  if (!error_message_.empty()) status["error"] = {{"code", error_code_}, {"message", error_message_}};
  if (!result_.is_null()) status["result"] = result_;
  return status;
}

nlohmann::json PrepareManager::cancel() {
  std::lock_guard lock(mutex_);
  const bool running = phase_ == "running";
  if (running) {
    cancel_ = true;
    message_ = "cancelling";
    updated_at_ms_ = now_ms();
  }
  cancelled_cv_.notify_all();
  return {{"cancelled", running}, {"job_id", job_id_.empty() ? nlohmann::json() : nlohmann::json(job_id_)}};
}

void PrepareManager::set_stage(std::string message, std::optional<int> percent) {
  std::lock_guard lock(mutex_);
  // Keeps "cancelling" visible when the copier reports another block after the cancel request.
  if (!cancel_) message_ = std::move(message);
  percent_ = percent;
  updated_at_ms_ = now_ms();
}

// A job that fails or is cancelled keeps its last percentage; just "done" sets 100.
void PrepareManager::end(std::string phase, std::string error_code, std::string error_message, nlohmann::json result) {
  std::lock_guard lock(mutex_);
  phase_ = std::move(phase);
  if (phase_ == "done") percent_ = 100;
  error_code_ = std::move(error_code);
  error_message_ = std::move(error_message);
  result_ = std::move(result);
  updated_at_ms_ = now_ms();
  if (!error_code_.empty())
    std::cerr << "[kerno-asr-sidecar] prepare " << job_id_ << " failed: " << error_code_ << " " << error_message_
              << "\n";
}

bool PrepareManager::wait_step() {
  std::unique_lock lock(mutex_);
  if (config_.script.prepare_step_ms > 0) {
    // Waiting releases the mutex, so status and cancel still get through; cancel wakes the wait
    // early.
    cancelled_cv_.wait_for(lock, std::chrono::milliseconds(config_.script.prepare_step_ms),
                           [&] { return cancel_.load(); });
  }
  return !cancel_;
}

void PrepareManager::run(std::string model_id, bool force) {
  const auto done = [&](const fs::path& dir) {
    end("done", {}, {}, {{"path", dir.string()}, {"warnings", nlohmann::json::array()}});
  };
  if (!config_.modelscope_cache) {
    // Without a model cache the engine reads the system model directly.
    if (system_model_files(config_.system_model_dir)) return done(config_.system_model_dir);
    return end("error", "model_source_missing", "no recogniser model installed");
  }
  const auto targets = cache_dirs_for(*config_.modelscope_cache, model_id);
  if (targets.empty()) return end("error", "invalid_model_id", "model id must be namespace/name");
  // With force set, a complete cached model is not reused and its files are copied again.
  if (!force) {
    if (auto cached = find_cached_model(*config_.modelscope_cache, model_id)) return done(cached->dir);
  }
  auto plan = copy_plan_from_system(config_.system_model_dir);
  if (!plan) return end("error", "model_source_missing", plan.error());
  set_stage("downloading_recognizer", 0);
  CopyHooks hooks;
  hooks.cancel = &cancel_;
  hooks.progress = [this](std::uint64_t copied, std::uint64_t total) {
    // Capped at 99 because 100 belongs to the finished job: 50 of 200 bytes gives 25, and a full
    // copy still shows 99. The lower bound of 1 on the total avoids a division by zero.
    set_stage("downloading_recognizer", static_cast<int>(std::min<std::uint64_t>(99, copied * 100 / std::max<std::uint64_t>(total, 1))));
  };
  hooks.after_file = [this] { wait_step(); };
  auto copied = copy_model_files(*plan, targets.front(), hooks);
  if (!copied) return end("error", "model_prepare_failed", copied.error());
  // The flag is tested again because a cancel during the wait after the last file comes too late
  // for the copier to see.
  if (*copied == CopyOutcome::cancelled || cancel_) return end("cancelled");
  // The system check ignores size, so a language model that is too small gets through the copy and
  // is refused here.
  if (!complete_cache_model_dir(targets.front()))
    return end("error", "model_prepare_incomplete", "copied model is incomplete");
  done(targets.front());
}

}  // namespace kerno::engine
