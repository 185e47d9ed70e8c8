#include "maintenance/profile/profile_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "maintenance/profile/yaml.hpp"
#include "platform/dialogs.hpp"
#include "utils/limited_read.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::maintenance::profile {
namespace fs = std::filesystem;
namespace {

std::string secret_refusal(const std::string& label, std::string_view action) {
  return fmt::format("profile 含敏感字段 `{}`，请移除 API Key / Token / Secret 后再{}。", label, action);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> export_settings_profile(const SettingsProfileV1& profile) {
  if (auto valid = validate_profile(profile); !valid) return std::unexpected(valid.error());
  if (auto label = find_forbidden_secret_field(json_to_yaml_node(profile.document)))
    return std::unexpected(secret_refusal(*label, "导出"));
  auto path = platform::dialogs::show_save(
      {.filters = {{"YAML", {"yaml", "yml"}}}, .default_name = std::string("kerno-profile.yaml")});
  if (!path) return std::optional<std::string>{};
  const std::string text = write_yaml(profile.document);
  // Never replaces a file, whatever the dialog asked.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(std::string("目标文件已存在，请另选文件名或先删除该文件。"));
    return std::unexpected(fmt::format("写入 profile 失败: {}", std::strerror(errno)));
  }
  auto written = utils::whole_file::write_all(fd, text);
  if (::close(fd) != 0 && written) written = std::unexpected(std::string(std::strerror(errno)));
  if (!written) return std::unexpected(fmt::format("写入 profile 失败: {}", written.error()));
  return std::optional<std::string>{utils::text::to_valid_utf8(path->string())};
}

std::expected<Json, std::string> import_settings_profile() {
  auto picked = platform::dialogs::show_open({.filters = {{"Profile", {"yaml", "yml", "json"}}}});
  if (picked.empty()) return Json(nullptr);
  auto bytes = utils::limited_read::read_picked_file_within(picked.front(), kProfileFileLimitBytes);
  if (!bytes && bytes.error().too_large) return std::unexpected(std::string("读取 profile 失败: 文件超过 1 MiB"));
  if (!bytes) return std::unexpected(fmt::format("读取 profile 失败: {}", bytes.error().text));
  if (utils::text::to_valid_utf8(*bytes) != *bytes) return std::unexpected(std::string("读取 profile 失败: 文件不是有效的 UTF-8 文本"));
  auto tree = parse_yaml(*bytes);
  if (!tree) return std::unexpected(fmt::format("profile 格式无效：{}", tree.error()));
  if (auto label = find_forbidden_secret_field(*tree)) return std::unexpected(secret_refusal(*label, "导入"));
  auto profile = SettingsProfileV1::from_json(yaml_to_json(*tree));
  if (!profile) return std::unexpected(fmt::format("profile 字段无效：{}", profile.error()));
  if (auto valid = validate_profile(*profile); !valid) return std::unexpected(valid.error());
  return profile->document;
}

}  // namespace kerno::maintenance::profile
