/*
 * Reads and writes the JSON record of the active runtime version and the one before it.
 * read_marker loads the file and leaves the checks to parse_marker; write_marker_with_state builds
 * a complete new document and replaces the file with it. Nothing is cached, so each read reflects
 * the file as it is then. An update that should keep earlier values has to read the marker first
 * and pass them in again.
 */
#include "engine/runtime/catalog/marker.hpp"

#include <fmt/format.h>

#include "engine/runtime/catalog/layout.hpp"
#include "utils/json.hpp"
#include "utils/json_input.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::runtime::catalog::marker {

std::expected<InstalledRuntimeMarker, std::string> parse_marker(std::string_view bytes) {
  auto parsed = utils::json_input::parse(bytes);
  if (!parsed) return std::unexpected(std::string("local runtime marker 无法解析"));
  // Valid JSON that is no object, such as [], is treated as an empty object and so reports the
  // missing version, not a parse failure. The empty object is a named local because j may refer to
  // it until the function returns.
  const Json empty = Json::object();
  const Json& j = parsed->is_object() ? *parsed : empty;
  auto version = string_field(j, "version");
  if (!version) return std::unexpected(std::string("local runtime marker 缺少 version"));
  auto exe_relpath = string_field(j, "exe_relpath");
  if (!exe_relpath) return std::unexpected(std::string("local runtime marker 缺少 exe_relpath"));
  // The optional fields never fail the parse: a number in "verify_state" reads like an absent key.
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

std::optional<PreviousRuntime> previous_of(const InstalledRuntimeMarker& marker) {
  // Half a pair is useless for going back: the version names the folder, the relative path the
  // executable, and both are needed.
  if (!marker.previous_version || !marker.previous_exe_relpath) return std::nullopt;
  return PreviousRuntime{*marker.previous_version, *marker.previous_exe_relpath};
}

// Every field is written anew from the arguments, so passing nullopt erases what the marker held
// before.
std::expected<void, std::string> write_marker_with_state(const std::filesystem::path& app_data_root,
                                                         std::string_view version, std::string_view exe_relpath,
                                                         std::optional<std::string> verify_state,
                                                         std::optional<PreviousRuntime> previous,
                                                         std::optional<std::string> last_verify_error,
                                                         std::optional<std::string> last_install_phase) {
  std::error_code ec;
  // An existing folder is no error, so a first install and a later update take the same path. It
  // has to come before the write, which needs the folder to be there.
  std::filesystem::create_directories(layout::runtime_root(app_data_root), ec);
  if (ec) return std::unexpected(fmt::format("创建 local runtime 根目录失败: {}", ec.message()));
  // parse_marker counts only strings, so a null written here comes back as nullopt.
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); };
  // The nested braces become an object only because each element is a pair that starts with a
  // string; one entry of another shape would turn the whole list into an array.
  SortedJson doc = {
      {"version", std::string(version)},
      {"exe_relpath", std::string(exe_relpath)},
      {"verify_state", text_or_null(verify_state)},
      {"previous_version", previous ? SortedJson(previous->version) : SortedJson(nullptr)},
      {"previous_exe_relpath", previous ? SortedJson(previous->exe_relpath) : SortedJson(nullptr)},
      {"last_verify_error", text_or_null(last_verify_error)},
      {"last_install_phase", text_or_null(last_install_phase)},
  };
  // The false keeps non-ASCII text readable instead of escaping it. The replace handler puts
  // U+FFFD where bytes are not valid UTF-8, as may happen in an error text; the default handler
  // would throw and no marker would be written.
  const std::string text = doc.dump(2, ' ', false, SortedJson::error_handler_t::replace);
  if (auto written = utils::whole_file::replace_file(layout::marker_path(app_data_root), text); !written)
    return std::unexpected(fmt::format("写入 local runtime marker 失败: {}", written.error()));
  return {};
}

}  // namespace kerno::engine::runtime::catalog::marker
