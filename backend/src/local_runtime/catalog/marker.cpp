/*
 * Loads the JSON record of the installed runtime: read_marker locates and reads the file, and
 * parse_marker turns its bytes into a struct. A file that cannot be read is an error for the
 * caller, not an empty marker.
 */
#include "local_runtime/catalog/marker.hpp"

#include <fmt/format.h>

#include "app/json.hpp"
#include "local_runtime/catalog/layout.hpp"
#include "utils/json_input.hpp"
#include "utils/whole_file.hpp"

namespace kerno::local_runtime::catalog::marker {

std::expected<InstalledRuntimeMarker, std::string> parse_marker(std::string_view bytes) {
  auto parsed = utils::json_input::parse(bytes);
  if (!parsed) return std::unexpected(std::string("local runtime marker 无法解析"));
  const Json empty = Json::object();
  // Valid JSON that is not an object, such as [1], is treated as an empty object, so it fails with
  // the missing version message and not the parse message.
  const Json& j = parsed->is_object() ? *parsed : empty;
  auto version = string_field(j, "version");
  if (!version) return std::unexpected(std::string("local runtime marker 缺少 version"));
  auto exe_relpath = string_field(j, "exe_relpath");
  if (!exe_relpath) return std::unexpected(std::string("local runtime marker 缺少 exe_relpath"));
  // The remaining fields cannot fail the parse: with "verify_state": 5 the marker is still
  // returned and verify_state is simply unset.
  return InstalledRuntimeMarker{.version = std::move(*version),
                                .exe_relpath = std::move(*exe_relpath),
                                .verify_state = string_field(j, "verify_state"),
                                .previous_version = string_field(j, "previous_version"),
                                .previous_exe_relpath = string_field(j, "previous_exe_relpath"),
                                .last_verify_error = string_field(j, "last_verify_error"),
                                .last_install_phase = string_field(j, "last_install_phase")};
}

std::expected<InstalledRuntimeMarker, std::string> read_marker(const std::filesystem::path& app_data_root) {
  auto bytes = utils::whole_file::read_file(layout::marker_path(app_data_root));
  if (!bytes) return std::unexpected(fmt::format("读取 local runtime marker 失败: {}", bytes.error()));
  return parse_marker(*bytes);
}

}  // namespace kerno::local_runtime::catalog::marker
