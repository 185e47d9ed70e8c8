#pragma once
// Command "local_runtime_diagnose": a read-only report on the configured manifest, the
// installed runtime, the running install and the free disk space, polled by the front end.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "engine/runtime/installer/types.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime/manifest/diagnose.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::runtime::installer::diagnose_cmd {

struct LocalRuntimeDiagnose {
  bool manifest_configured = false;
  std::optional<std::string> manifest_source;
  std::string manifest_status;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> manifest_signature_key_id;
  std::optional<std::string> available_version;
  std::optional<std::uint64_t> available_size_bytes;
  std::optional<std::uint64_t> required_disk_bytes;
  std::optional<std::uint64_t> free_disk_bytes;
  types::LocalRuntimeInstallProgress install;
  integrity::inspect::InstalledRuntimeInfo installed;
  std::optional<std::string> blocking_issue;
};
void to_json(Json& j, const LocalRuntimeDiagnose& d);

// The reply from its parts, with the required space and the one blocking sentence.
LocalRuntimeDiagnose compose_diagnose(const manifest::diagnose::ManifestProbe& probe,
                                      integrity::inspect::InstalledRuntimeInfo installed,
                                      types::LocalRuntimeInstallProgress install,
                                      std::optional<std::uint64_t> free_disk_bytes);

// The manifest probe is taken on the blocking pool and reused for a few seconds while the
// source and the insecure switch stay the same. Fails only with "local_runtime_diagnose_join:{}".
std::expected<LocalRuntimeDiagnose, std::string> local_runtime_diagnose(base::AppHandle& app, const DbState& state);

}  // namespace kerno::engine::runtime::installer::diagnose_cmd
