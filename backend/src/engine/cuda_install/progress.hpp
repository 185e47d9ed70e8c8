#pragma once
// The CUDA install progress kept in the managed state.
#include <cstdint>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "engine/cuda_install/types.hpp"

namespace kerno::engine::cuda_install::progress {

// A copy of the progress; the initial value when the state is not managed.
types::AsrCudaInstallProgress cuda_install_progress(base::AppHandle& app);

// Replaces the whole progress; nothing when the state is not managed.
void update_cuda_progress(base::AppHandle& app, std::string phase, std::string message,
                          std::optional<std::uint64_t> downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                          std::optional<std::string> version, std::optional<std::string> error);

}  // namespace kerno::engine::cuda_install::progress
