#pragma once
// Reading and writing the installer's progress and cancel flag. While the CUDA installer
// runs, progress writes go to its record instead (with the texts adapted).
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "engine/runtime/installer/types.hpp"

namespace kerno::engine::runtime::installer::progress {

// Replaces the whole progress record, or forwards it to the CUDA installer while that one is
// active; nothing when the state is not registered. A settled phase (not downloading,
// installing or verifying) also drops the job's cancel handle.
void update_progress(base::AppHandle& app, std::string phase, std::string message, std::optional<std::string> version,
                     std::optional<std::uint64_t> downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                     std::optional<std::string> error);

// A copy of the progress; the initial value when the state is not registered.
types::LocalRuntimeInstallProgress install_progress(base::AppHandle& app);

// Stores the job's cancel flag; "local_runtime_state_missing" without the state.
std::expected<void, std::string> set_cancel_handle(base::AppHandle& app, std::shared_ptr<std::atomic<bool>> flag);
// Drops the cancel flag when it is still `flag` (a finished job never drops the flag of a job
// that began after it published its final progress); silent without the state.
void reset_cancel_handle(base::AppHandle& app, const std::shared_ptr<std::atomic<bool>>& flag);

// True while an installer job is busy ("downloading", "installing", "verifying");
// "local_runtime_state_missing" without the state.
std::expected<bool, std::string> installer_busy(base::AppHandle& app);

// Starts an installer job: under one lock, refuses with "already_running" while a job is
// busy, or with the reason `refusal` gives; otherwise stores `flag` as the cancel flag and
// `first` as the progress. None when started; "local_runtime_state_missing" without the state.
std::expected<std::optional<std::string>, std::string> begin_job(
    base::AppHandle& app, std::shared_ptr<std::atomic<bool>> flag, types::LocalRuntimeInstallProgress first,
    const std::function<std::optional<std::string>()>& refusal = {});

// The CUDA installer holds a cancel flag and its phase is busy.
bool cuda_install_active(base::AppHandle& app);

// The message as the CUDA installer shows it ("GPU 加速组件" for the engine component).
std::string rewrite_progress_message_for_cuda(std::string_view message);

}  // namespace kerno::engine::runtime::installer::progress
