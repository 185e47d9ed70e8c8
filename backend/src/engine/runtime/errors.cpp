/*
 * Turns error codes of the runtime installation into Chinese sentences for the user.
 * describe_local_runtime_error hands the code to describe_code, which tries the manifest rules,
 * then the disk space code with its two numbers, then the install rules. In both groups the whole
 * codes are tried before the prefixes. manifest_blocking_issue offers the manifest group alone, so
 * a caller can tell whether a code concerns the manifest. A code without a rule gives none there,
 * but comes back unchanged from describe_local_runtime_error.
 */
#include "engine/runtime/errors.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kerno::engine::runtime::errors {

namespace {

using Rule = std::pair<std::string_view, std::string_view>;

// Five of these seven sentences serve more than one rule, so rewording one changes the text for
// each code that refers to it.
constexpr std::string_view kManifestDownload = "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。";
constexpr std::string_view kInvalidSignatureMetadata = "当前 manifest 的签名元数据无效，已拒绝下载安装。";
constexpr std::string_view kDataFolder = "无法写入应用数据目录，请检查磁盘权限或剩余空间后重试。";
constexpr std::string_view kArtifactDownload = "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。";
constexpr std::string_view kArchiveInvalid = "下载到的语音识别组件压缩包无效，无法完成解压安装。";
constexpr std::string_view kArchiveStructure = "下载到的语音识别组件压缩包结构异常，已拒绝解压。";
constexpr std::string_view kVerifyFailed =
    "语音识别组件已下载，但健康验证未通过。可尝试重新验证、恢复上一版或导出诊断包。";

// These must be tried before kManifestPrefix: "local_runtime_manifest_key_unknown" also starts
// with "local_runtime_manifest_key_" and would otherwise get the sentence about invalid signature
// metadata.
constexpr std::array kManifestWhole = {
    Rule{"local_runtime_manifest_missing", "未配置本机语音识别组件 manifest，无法应用内下载安装侧车。"},
    Rule{"local_runtime_manifest_key_unknown", "当前 manifest 使用了未受信任的签名 key。"},
    Rule{"local_runtime_manifest_source_rejected",
         "当前 manifest 下载源不符合发行策略。Release 模式仅允许 HTTPS；`file://` / 明文 HTTP "
         "仅限开发或内测显式开启。"},
    Rule{"local_runtime_manifest_signature_mismatch", "当前 manifest 签名校验失败，已拒绝下载安装。"},
    Rule{"local_runtime_manifest_fixture_key_not_allowed",
         "当前 manifest 使用了仅限开发/fixture 的签名 key，Release 策略下不可接受。"},
    Rule{"local_runtime_manifest_signature_algorithm_unsupported", "当前 manifest 使用了桌面壳尚未支持的签名算法。"},
};

// Keys for codes with a variable tail, so "manifest_http_404" matches "manifest_http_". The tail
// itself does not reach the sentence.
constexpr std::array kManifestPrefix = {
    Rule{"manifest_fetch_failed:", kManifestDownload},
    Rule{"manifest_http_", kManifestDownload},
    Rule{"manifest_client_build_failed:", kManifestDownload},
    Rule{"manifest_read_failed:", "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。"},
    Rule{"manifest_parse_failed:", "本机语音识别组件 manifest 结构无效，无法继续安装。"},
    Rule{"local_runtime_manifest_signature_decode_failed:", kInvalidSignatureMetadata},
    Rule{"local_runtime_manifest_signature_invalid:", kInvalidSignatureMetadata},
    // Every other key fault (decode, length, invalid point) is a broken build's metadata.
    Rule{"local_runtime_manifest_key_", kInvalidSignatureMetadata},
};

// These codes must match to the last character: "local_runtime_sha256_mismatch" with a detail
// behind it would miss this table, and no install prefix covers it either.
constexpr std::array kInstallWhole = {
    Rule{"cancelled", "已取消本机语音识别组件下载。"},
    Rule{"local_runtime_sha256_mismatch", "下载到的语音识别组件校验失败（SHA256 不匹配），已拒绝安装。"},
    Rule{"local_runtime_sha256_missing", "当前 manifest 未提供有效的 SHA256 校验值，已拒绝安装该语音识别组件。"},
    Rule{"zip_path_traversal", kArchiveInvalid},
    Rule{"local_runtime_extract_too_many_entries", kArchiveStructure},
    Rule{"local_runtime_extract_size_limit_exceeded", kArchiveStructure},
    Rule{"local_runtime_executable_missing", "语音识别组件缺少可执行文件或安装不完整，请重新下载安装。"},
    Rule{"local_runtime_install_corrupt", "语音识别组件安装后校验仍异常，请重新下载安装或导出诊断包。"},
    Rule{"local_runtime_no_previous", "当前没有可恢复的上一版本侧车。"},
    Rule{"local_runtime_not_restorable", "当前安装元数据已损坏，无法恢复上一版本。"},
    Rule{"local_runtime_previous_missing", "记录中的上一版本侧车目录已缺失，无法恢复。"},
    Rule{"local_runtime_not_revalidatable", "当前安装元数据已损坏，无法直接重新验证。请先清除后重新下载安装。"},
};

// Longer prefixes that share a start with "artifact_" come before it.
constexpr std::array kInstallPrefix = {
    Rule{"local_runtime_component_missing:", "当前 manifest 不包含本平台的语音识别组件。"},
    Rule{"local_runtime_component_path_invalid:", "当前 manifest 中语音识别组件的版本号或可执行文件路径不安全，已拒绝安装。"},
    Rule{"local_runtime_shell_version_incompatible:", "当前桌面端版本过低，无法安装该语音识别组件。请先升级应用。"},
    Rule{"create_local_runtime_root_failed:", kDataFolder},
    Rule{"artifact_create_failed:", kDataFolder},
    Rule{"artifact_write_failed:", kDataFolder},
    Rule{"artifact_", kArtifactDownload},
    Rule{"create_extract_dir_failed:", kDataFolder},
    Rule{"create_dir_failed:", kDataFolder},
    Rule{"create_file_failed:", kDataFolder},
    Rule{"open_zip_failed:", kArchiveInvalid},
    Rule{"read_zip_entry_failed:", kArchiveInvalid},
    Rule{"extract_file_failed:", kArchiveInvalid},
    Rule{"local_runtime_verify_", kVerifyFailed},
    Rule{"backup_runtime_failed:", "在切换新语音识别组件前备份当前版本失败，已中止升级。"},
    Rule{"promote_runtime_failed:", "语音识别组件已下载，但切换到新版本时失败。当前版本未变更。"},
};

// Kept out of the tables because its sentence takes two values from the code, while a rule holds
// only fixed text.
constexpr std::string_view kDiskSpaceLow = "local_runtime_disk_space_low:";

template <std::size_t N>
std::optional<std::string> whole_match(const std::array<Rule, N>& rules, std::string_view code) {
  for (const auto& [key, sentence] : rules)
    if (code == key) return std::string(sentence);
  return std::nullopt;
}

// The first match in table order wins, so a longer prefix has to stand before a shorter one that
// it begins with. "artifact_write_failed:x" thus reports the data folder and not the download.
template <std::size_t N>
std::optional<std::string> prefix_match(const std::array<Rule, N>& rules, std::string_view code) {
  for (const auto& [prefix, sentence] : rules)
    if (code.starts_with(prefix)) return std::string(sentence);
  return std::nullopt;
}

// Gives none for an unknown code, so that the caller can try again with another part of the text.
std::optional<std::string> describe_code(std::string_view code) {
  if (auto sentence = manifest_blocking_issue(code)) return sentence;
  if (code.starts_with(kDiskSpaceLow)) {
    // "local_runtime_disk_space_low:100:500" gives 100 bytes available and 500 needed. The values
    // are copied as text, not parsed. Without the second colon no sentence is built here, and
    // since the install rules have no matching entry either, the result is none.
    std::string_view rest = code.substr(kDiskSpaceLow.size());
    if (auto colon = rest.find(':'); colon != std::string_view::npos)
      return fmt::format("磁盘可用空间不足，无法下载安装语音识别组件（可用 {} bytes，预计至少需要 {} bytes）。",
                         rest.substr(0, colon), rest.substr(colon + 1));
  }
  if (auto sentence = whole_match(kInstallWhole, code)) return sentence;
  return prefix_match(kInstallPrefix, code);
}

}  // namespace

// describe_code asks this first, so a rule added here takes precedence over an install rule for
// the same code.
std::optional<std::string> manifest_blocking_issue(std::string_view code) {
  if (auto sentence = whole_match(kManifestWhole, code)) return sentence;
  return prefix_match(kManifestPrefix, code);
}

std::string describe_local_runtime_error(std::string_view code) {
  // The full text is tried first, and only then the part after a source name. For "mirror:
  // artifact_write_failed:x" the search finds ": artifact_", and skipping two characters leaves
  // "artifact_write_failed:x", which matches a prefix rule. Only codes that begin with "artifact_"
  // are recognised behind a source.
  if (auto sentence = describe_code(code)) return *sentence;
  // The download's source loop reports "{source}: {code}".
  if (auto at = code.find(": artifact_"); at != std::string_view::npos)
    if (auto sentence = describe_code(code.substr(at + 2))) return *sentence;
  // An unknown code is shown as it came, source name included, so its detail is not lost.
  return std::string(code);
}

}  // namespace kerno::engine::runtime::errors
