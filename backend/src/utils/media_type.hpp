#pragma once
// The media type a file's extension stands for.
#include <filesystem>
#include <string>

namespace kerno::utils::media_type {

// "audio/wav", "audio/mpeg", ... by extension (any case); "application/octet-stream" otherwise.
std::string mime_type_for(const std::filesystem::path& path);

}  // namespace utils::media_type
