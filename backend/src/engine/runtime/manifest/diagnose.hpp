#pragma once
// The manifest half of the installer diagnosis: the configured source read and checked as
// loading does, every problem turned into a status with the sentence the user sees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::engine::runtime::manifest::diagnose {

struct ManifestProbe {
  // "missing", "source_rejected", "error", "signature_invalid", "incompatible" or "ok".
  std::string status = "missing";
  std::optional<std::string> source;
  std::optional<std::string> issue;
  std::optional<std::string> signature_key_id;
  std::optional<std::string> available_version;
  std::optional<std::uint64_t> available_size;
};

inline constexpr std::string_view kNoComponentIssue = "当前 manifest 不包含本平台的语音识别组件。";
inline constexpr std::string_view kIncompatibleIssue =
    "当前桌面壳版本 1.0.0 低于侧车要求，无法下载安装该组件。请先升级应用。";

// The probe of `source` (none: "missing") with the release key given as hex. Never fails.
ManifestProbe diagnose_manifest_source(const std::optional<std::string>& source, std::string_view release_key_hex);

// The probe of the configured source with this build's release key.
ManifestProbe diagnose_configured_manifest();

}  // namespace kerno::engine::runtime::manifest::diagnose
