#pragma once
// Pointing files at media that the user copied into a new folder in the library layout,
// when the current media base directory cannot be reached. Nothing is moved or copied.
#include <filesystem>

#include "storage/db_state.hpp"

namespace kerno::library::media_relink {

// Every row whose medium is found as N/projects/<project id>/<file id>.<ext> gets that
// absolute path. Never fails; rows without a match keep their stored path.
void relink_from_missing_source(const DbState& state, const std::filesystem::path& new_folder);

}  // namespace kerno::library::media_relink
