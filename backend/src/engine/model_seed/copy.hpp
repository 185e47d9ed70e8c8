#pragma once
// Copying the pack's "modelscope" tree: streamed through one 1 MiB buffer, symbolic links
// refused on both sides, every file it creates listed so that a failed merge can undo it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/handle.hpp"

namespace kerno::engine::model_seed::copy {

inline constexpr std::uint64_t kCopyBufferBytes = 1'048'576;
inline constexpr std::uint64_t kProgressStepBytes = 8'388'608;
// A copy stops between buffers once the program is ending; the seed then undoes what it wrote.
inline constexpr const char* kStoppedForExit = "程序正在退出，内置语音模型的准备已停止，下次启动时会重新准备。";

// The running state of one copy phase.
struct CopyProgress {
  std::string phase;
  base::AppHandle* app = nullptr;
  std::uint64_t copied = 0;
  std::uint64_t total = 1;
  // Adds `bytes` (saturating) and emits a progress event with the new sum.
  void bump(std::uint64_t bytes);
};

// Copies `source_root`/modelscope into `dest`; answers the bytes copied.
std::expected<std::uint64_t, std::string> copy_modelscope_tree(const std::filesystem::path& source_root,
                                                               const std::filesystem::path& dest,
                                                               base::AppHandle* app, const std::string& phase,
                                                               std::vector<std::filesystem::path>& created);

// Total size of the regular files below `dir`; a symbolic link fails.
std::expected<std::uint64_t, std::string> dir_file_bytes(const std::filesystem::path& dir);

std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& dest, CopyProgress& progress,
                                                    std::vector<std::filesystem::path>& created);

// Removes the listed files (last first), then their now-empty parents under `root`.
void rollback_new_files(const std::vector<std::filesystem::path>& created, const std::filesystem::path& root);

}  // namespace kerno::engine::model_seed::copy
