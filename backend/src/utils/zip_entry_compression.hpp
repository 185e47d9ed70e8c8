#pragma once
// Which zip method suits a file's content: deflate costs seconds on a long recording and gains
// nothing on data that is already compressed.
#include <filesystem>

#include "utils/zip_archive.hpp"

namespace kerno::utils::zip {

// Store for compressed media (recognised by their leading bytes, whatever the file is named) and
// for content whose sampled blocks deflate by less than a fifth; deflate otherwise, and for a file
// that cannot be read now (the writer reports that when it reads it).
Compression compression_for_file(const std::filesystem::path& source);

}  // namespace kerno::utils::zip
