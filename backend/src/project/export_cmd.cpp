/*
 * Makes sure a folder exists before handing it to the platform opener; if creation fails, the
 * system's message is returned and nothing is opened.
 */
#include "project/export_cmd.hpp"

#include <system_error>

#include "platform/opener.hpp"

namespace kerno::project::export_cmd {

std::expected<void, std::string> reveal_path_in_file_manager(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return platform::opener::open_path(dir);
}

}  // namespace kerno::project::export_cmd
