/*
 * Turns a path's native bytes into valid UTF-8 first, then trims the result.
 */
#include "media_base_dir.hpp"

#include "utils/text.hpp"

namespace kerno::media_base_dir {

std::string path_to_user_string(const std::filesystem::path& path) {
  return utils::text::trim(utils::text::to_valid_utf8(path.native()));
}

}  // namespace kerno::media_base_dir
