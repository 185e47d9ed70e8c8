/*
 * Passes an imported copy through unchanged and removes the files an import may leave behind.
 */
#include "project/audio_normalize.hpp"

#include <system_error>

namespace kerno::project::audio_normalize {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> normalize_project_audio_in_place(const fs::path& copied, const DbState&) {
  return copied;
}

void cleanup_normalize_artifacts(const fs::path& copied, const std::optional<fs::path>& normalized) {
  std::error_code ec;
  fs::remove(copied, ec);
  // When both paths are the same, the copy is already gone.
  if (normalized && *normalized != copied) fs::remove(*normalized, ec);
  fs::path tmp = copied.parent_path() / (copied.stem().string() + ".normalize-tmp.wav");
  fs::remove(tmp, ec);
  // For "a.mp3" this is "a.wav"; for a copy already named "a.wav" nothing is left to remove.
  fs::path wav = fs::path(copied).replace_extension("wav");
  if (wav != copied) fs::remove(wav, ec);
}

}  // namespace kerno::project::audio_normalize
