/*
 * Looks a path's extension up in a fixed table of media types and falls back to a generic binary
 * type when nothing matches.
 */
#include "utils/media_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace kerno::utils::media_type {

namespace fs = std::filesystem;

std::string mime_type_for(const fs::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".mp4", "audio/mp4"},
      {".aac", "audio/aac"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".webm", "audio/webm"},
      {".json", "application/json"},
      {".dat", "application/octet-stream"},
      {".png", "image/png"},
  }};
  std::string ext = path.extension().string();
  // The table holds lower-case extensions with their dot, so "A.WAV" is compared as ".wav". Only
  // the last extension counts, and an empty one matches no entry.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, t] : kTypes)
    if (e == ext) return std::string(t);
  return "application/octet-stream";
}

}  // namespace utils::media_type
