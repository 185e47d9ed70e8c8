// Every installer failure code and the sentence the diagnosis shows for it.
#include <gtest/gtest.h>

#include "engine/runtime/errors.hpp"

namespace kerno::engine::runtime::errors {
namespace {

// The sentences are written out here instead of being taken from the code under test, so any
// change of wording there fails until it is repeated here.
const std::string kMissing = "未配置本机语音识别组件 manifest，无法应用内下载安装侧车。";
const std::string kRejected =
    "当前 manifest 下载源不符合发行策略。Release 模式仅允许 HTTPS；`file://` / 明文 HTTP 仅限开发或内测显式开启。";
// Used when the manifest could not be fetched: a refused connection, an HTTP status or a client
// that could not be built. A manifest that can't be read has its own sentence below.
const std::string kFetch = "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。";
const std::string kRead = "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。";
const std::string kStructure = "本机语音识别组件 manifest 结构无效，无法继续安装。";
const std::string kAlgorithm = "当前 manifest 使用了桌面壳尚未支持的签名算法。";
const std::string kUntrusted = "当前 manifest 使用了未受信任的签名 key。";
const std::string kFixture = "当前 manifest 使用了仅限开发/fixture 的签名 key，Release 策略下不可接受。";
// Shared by keys and signatures that can't be decoded or have the wrong form. A well-formed
// signature that does not match gets kMismatch instead.
const std::string kMetadata = "当前 manifest 的签名元数据无效，已拒绝下载安装。";
const std::string kMismatch = "当前 manifest 签名校验失败，已拒绝下载安装。";
const std::string kComponent = "当前 manifest 不包含本平台的语音识别组件。";
const std::string kShellOld = "当前桌面端版本过低，无法安装该语音识别组件。请先升级应用。";
// Covers the runtime root, the download file and the extracted files, so codes from three
// different steps lead to it.
const std::string kDataFolder = "无法写入应用数据目录，请检查磁盘权限或剩余空间后重试。";
const std::string kCancelled = "已取消本机语音识别组件下载。";
// A source that can't be reached, opened or read ends here, whether it is remote or a local file.
// Failing to create or write the target belongs to kDataFolder.
const std::string kDownload = "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。";
const std::string kSha = "下载到的语音识别组件校验失败（SHA256 不匹配），已拒绝安装。";
const std::string kArchive = "下载到的语音识别组件压缩包无效，无法完成解压安装。";
const std::string kArchiveShape = "下载到的语音识别组件压缩包结构异常，已拒绝解压。";
// One sentence for the whole health check, from a missing work folder to a process that exits
// after answering.
const std::string kVerify = "语音识别组件已下载，但健康验证未通过。可尝试重新验证、恢复上一版或导出诊断包。";
const std::string kExeMissing = "语音识别组件缺少可执行文件或安装不完整，请重新下载安装。";
const std::string kCorrupt = "语音识别组件安装后校验仍异常，请重新下载安装或导出诊断包。";
const std::string kBackup = "在切换新语音识别组件前备份当前版本失败，已中止升级。";
// Promotion comes after the backup, which has its own sentence above, so the two codes tell the
// user at which step the upgrade stopped.
const std::string kPromote = "语音识别组件已下载，但切换到新版本时失败。当前版本未变更。";

// One expectation for both functions under test: the general description and the narrower manifest
// one.
struct Row {
  std::string code;
  std::string sentence;  // empty: the code comes back unchanged
  bool manifest = false;  // manifest_blocking_issue has a sentence too
};

TEST(FailureMessages, EveryCodeOfTheInstaller) {
  // Codes match either whole or as a prefix with a detail behind a colon, and the rows try both
  // forms: "manifest_fetch_failed" without its colon and "cancelled " with a space come back
  // unchanged. The disk space code is split at the first colon after the free figure, so
  // "1024:40:96" gives 1024 and "40:96", and with one figure it is not described at all. A source
  // in front may itself contain ": ", as in "/tmp/a b: c.zip", so cutting at the first such pair
  // would miss the code.
  const std::vector<Row> rows = {
      {"local_runtime_manifest_missing", kMissing, true},
      {"local_runtime_manifest_source_rejected", kRejected, true},
      {"manifest_fetch_failed: connection refused", kFetch, true},
      {"manifest_http_404", kFetch, true},
      {"manifest_client_build_failed: no TLS", kFetch, true},
      {"manifest_read_failed: not UTF-8", kRead, true},
      {"manifest_parse_failed: line 1", kStructure, true},
      {"manifest_signature_missing", ""},
      {"manifest_signature_parse_failed: missing field", ""},
      {"manifest_canonicalize_failed: x", ""},
      {"local_runtime_manifest_signature_algorithm_unsupported", kAlgorithm, true},
      {"local_runtime_manifest_key_unknown", kUntrusted, true},
      {"local_runtime_manifest_key_unknown:x", kMetadata, true},  // only the bare code is untrusted
      {"local_runtime_manifest_fixture_key_not_allowed", kFixture, true},
      {"local_runtime_manifest_key_decode_failed:odd length", kMetadata, true},
      {"local_runtime_manifest_key_length_invalid", kMetadata, true},
      {"local_runtime_manifest_key_invalid:bad point", kMetadata, true},
      {"local_runtime_manifest_signature_decode_failed:invalid length", kMetadata, true},
      {"local_runtime_manifest_signature_invalid:63 bytes", kMetadata, true},
      {"local_runtime_manifest_signature_mismatch", kMismatch, true},
      {"local_runtime_component_missing:linux-x86_64", kComponent},
      {"local_runtime_shell_version_incompatible:1.0.0:2.0.0", kShellOld},
      {"local_runtime_disk_space_low:1024:4096",
       "磁盘可用空间不足，无法下载安装语音识别组件（可用 1024 bytes，预计至少需要 4096 bytes）。"},
      {"local_runtime_disk_space_low:1024:40:96",
       "磁盘可用空间不足，无法下载安装语音识别组件（可用 1024 bytes，预计至少需要 40:96 bytes）。"},
      {"local_runtime_disk_space_low:1024", ""},
      {"create_local_runtime_root_failed: Permission denied", kDataFolder},
      {"cancelled", kCancelled},
      {"artifact_client_build_failed: x", kDownload},
      {"artifact_downloads_dir_failed: x", kDownload},
      {"artifact_fetch_failed", kDownload},
      {"artifact_fetch_failed: timeout", kDownload},
      {"artifact_http_404", kDownload},
      {"artifact_open_failed: No such file or directory", kDownload},
      {"artifact_read_failed: x", kDownload},
      {"artifact_stat_failed: x", kDownload},
      {"artifact_stream_failed: x", kDownload},
      {"artifact_target_mismatch:/a:/b", kDownload},
      {"artifact_create_failed: Read-only file system", kDataFolder},
      {"artifact_write_failed: No space left on device", kDataFolder},
      {"download_meta_dir_failed: x", ""},
      {"download_meta_write_failed: x", ""},
      {"download_meta_encode_failed: x", ""},
      {"open_download_failed: x", ""},
      {"hash_read_failed: x", ""},
      {"local_runtime_sha256_mismatch", kSha},
      {"local_runtime_sha256_mismatch: x", ""},  // a detail where the code is bare
      {"local_runtime_sha256_missing", "当前 manifest 未提供有效的 SHA256 校验值，已拒绝安装该语音识别组件。"},
      {"create_extract_dir_failed: x", kDataFolder},
      {"create_dir_failed: x", kDataFolder},
      {"create_file_failed: x", kDataFolder},
      {"open_zip_failed: x", kArchive},
      {"read_zip_entry_failed: x", kArchive},
      {"extract_file_failed: x", kArchive},
      {"zip_path_traversal", kArchive},
      {"local_runtime_extract_too_many_entries", kArchiveShape},
      {"local_runtime_extract_size_limit_exceeded", kArchiveShape},
      {"local_runtime_verify_workdir_missing", kVerify},
      {"local_runtime_verify_timeout", kVerify},
      {"local_runtime_verify_stdout_log_failed: x", kVerify},
      {"local_runtime_verify_spawn_failed: x", kVerify},
      {"local_runtime_verify_port_bind_failed: x", kVerify},
      {"local_runtime_verify_health_unreachable: x", kVerify},
      {"local_runtime_verify_http_503", kVerify},
      {"local_runtime_verify_json_failed: x", kVerify},
      {"local_runtime_verify_health_incomplete:funasr_ready", kVerify},
      {"local_runtime_verify_process_exited:1", kVerify},
      {"local_runtime_verify_process_exited_after_health:1", kVerify},
      {"local_runtime_executable_missing", kExeMissing},
      {"local_runtime_install_corrupt", kCorrupt},
      {"backup_runtime_failed: x", kBackup},
      {"promote_runtime_failed: x", kPromote},
      {"local_runtime_state_missing", ""},
      {"local_runtime_state_poisoned", ""},
      {"gc_remove_version_dir_failed:1.0:x", ""},
      {"local_runtime_no_previous", "当前没有可恢复的上一版本侧车。"},
      {"local_runtime_not_restorable", "当前安装元数据已损坏，无法恢复上一版本。"},
      {"local_runtime_previous_missing", "记录中的上一版本侧车目录已缺失，无法恢复。"},
      {"local_runtime_not_revalidatable", "当前安装元数据已损坏，无法直接重新验证。请先清除后重新下载安装。"},
      {"local_runtime_auto_rollback_skipped", ""},
      {"local_runtime_diagnose_join:x", ""},
      {"manifest_fetch_failed", ""},  // no colon
      {"Cancelled", ""},
      {"cancelled ", ""},
      // A download failure behind its source gets its code's sentence.
      {"https://mirror.example/rt.zip: artifact_http_500", kDownload},
      {"/tmp/a b: c.zip: artifact_write_failed: No space left on device", kDataFolder},
      {"https://mirror.example/rt.zip: something_else", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // An unknown code is returned whole, including any source in front, so the caller still has
    // something to show.
    EXPECT_EQ(describe_local_runtime_error(row.code), row.sentence.empty() ? row.code : row.sentence);
    auto manifest = manifest_blocking_issue(row.code);
    // A sentence is expected from manifest_blocking_issue for the flagged rows alone. A missing
    // component and a shell that is too old are described above yet give nothing here; where both
    // functions answer, the wording must be the same.
    if (row.manifest)
      EXPECT_EQ(manifest, row.sentence);
    else
      EXPECT_FALSE(manifest) << *manifest;
  }
}

}  // namespace
}  // namespace kerno::engine::runtime::errors
