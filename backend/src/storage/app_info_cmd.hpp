#pragma once
// The commands about the application that read its data folder or open its files.
#include <expected>
#include <string>

#include "base/info.hpp"
#include "storage/db_state.hpp"

namespace kerno::storage::app_info_cmd {

base::info::AppBuildInfo app_build_info(DbState& state);
std::string get_app_data_root_path(DbState& state);
std::expected<void, std::string> open_app_data_folder(DbState& state);
std::expected<void, std::string> open_bundled_user_guide();

}  // namespace kerno::storage::app_info_cmd
