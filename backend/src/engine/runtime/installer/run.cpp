/*
 * Installs a runtime version so that the version folder is not touched until the new files have
 * passed the checksum, been unpacked and been verified by a launch. The swap then happens by
 * renames, the marker is written, and a final inspection decides whether the result stays or is
 * rolled back. Failures come back as codes; the run publishes its busy phases and "installed", but
 * leaves the "error" and "cancelled" phases to its caller.
 */
#include "engine/runtime/installer/run.hpp"

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "engine/runtime/catalog/cleanup.hpp"
#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/install_support/checksum.hpp"
#include "engine/runtime/install_support/disk_space.hpp"
#include "engine/runtime/install_support/download.hpp"
#include "engine/runtime/install_support/download_resume.hpp"
#include "engine/runtime/install_support/extract.hpp"
#include "engine/runtime/install_support/verify.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime/manifest/components.hpp"
#include "engine/runtime/manifest/source.hpp"
#include "engine/runtime/manifest/version.hpp"
#include "utils/url.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::runtime::installer::run {

namespace fs = std::filesystem;
using catalog::marker::InstalledRuntimeMarker;
using catalog::marker::PreviousRuntime;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Best effort: a missing path is no error, and a failed removal is ignored so that it cannot
// replace the run's real result.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void rename_quietly(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
}

// Passing no byte counts clears those of the download, because each update replaces the whole
// record.
void report(base::AppHandle& app, const char* phase, const char* message, const std::optional<std::string>& version) {
  progress::update_progress(app, phase, message, version, std::nullopt, std::nullopt, std::nullopt);
}

// The component as the manifest names it, refused before any folder is made from it.
std::expected<void, std::string> check_component(const manifest::types::RuntimeComponent& component) {
  // The version becomes a folder name and exe_relpath is joined to the staging and version
  // folders. With std::filesystem an absolute right-hand side would replace the folder altogether,
  // so both are checked before use.
  if (!catalog::layout::is_safe_version_name(component.version))
    return std::unexpected(std::string("local_runtime_component_path_invalid:version"));
  if (!catalog::layout::is_enclosed_relpath(component.exe_relpath))
    return std::unexpected(std::string("local_runtime_component_path_invalid:exe_relpath"));
  if (component.min_shell_version &&
      !manifest::version::is_shell_version_compatible(manifest::version::kShellVersion, *component.min_shell_version))
    return std::unexpected(
        fmt::format("local_runtime_shell_version_incompatible:{}:{}", manifest::version::kShellVersion,
                    *component.min_shell_version));
  // Checked here so that a component without a usable checksum is refused before its download
  // starts.
  return install_support::checksum::require_declared_sha256(component.artifact.sha256);
}

// The installed version as it was before the run, when it was healthy.
std::optional<InstalledRuntimeMarker> healthy_installed_marker(const fs::path& root) {
  auto marker = catalog::marker::read_marker(root);
  // A marker alone is not enough: a corrupt installation yields nothing, so it is neither recorded
  // as the previous version nor restored after a failure.
  if (!marker || integrity::inspect::inspect_installed_runtime(root).status != "installed") return std::nullopt;
  return std::move(*marker);
}

// The promoted folder and the back-up of what was there before it.
struct Promotion {
  fs::path target;
  std::optional<fs::path> backup;
  // Removes the promoted folder and puts the back-up back.
  void undo() const {
    // The target must go first, since a folder cannot be renamed onto one that still has content.
    remove_quietly(target);
    if (backup) rename_quietly(*backup, target);
  }
};

// The staging folder goes whatever ends the run; once promoted, nothing is left to remove.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() { remove_quietly(path); }
};

}  // namespace

std::optional<PreviousRuntime> previous_marker_for_install(const std::optional<InstalledRuntimeMarker>& remembered,
                                                           std::string_view new_version) {
  if (!remembered) return std::nullopt;
  // With 1.2.0 remembered and 1.1.0 as its previous, installing 1.3.0 records 1.2.0. Reinstalling
  // 1.2.0 keeps 1.1.0, as a version would otherwise be its own previous one.
  if (remembered->version != new_version) return PreviousRuntime{remembered->version, remembered->exe_relpath};
  return catalog::marker::previous_of(*remembered);
}

// `cancel` may be null, which makes the run one that cannot be cancelled from outside.
std::expected<void, std::string> run_install(base::AppHandle& app, const fs::path& root,
                                             const std::shared_ptr<std::atomic<bool>>& cancel) {
  report(app, "downloading", "正在读取本机语音识别组件 manifest…", std::nullopt);
  auto loaded = manifest::source::load_configured_manifest();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const std::string platform = manifest::components::current_platform_key();
  auto component = manifest::components::select_asr_sidecar_component(loaded->manifest, platform);
  if (!component) return std::unexpected(fmt::format("local_runtime_component_missing:{}", platform));
  if (auto ok = check_component(*component); !ok) return ok;
  const std::string& version = component->version;

  const fs::path runtime_root = catalog::layout::runtime_root(root);
  std::error_code ec;
  // Made before the space check below, which asks for the free space at this path.
  fs::create_directories(runtime_root, ec);
  if (ec) return std::unexpected(fmt::format("create_local_runtime_root_failed: {}", ec.message()));
  // Refuses only when both the size and the free space are known; free space equal to the
  // requirement is enough.
  if (const auto size = component->artifact.size_bytes) {
    const std::uint64_t required = install_support::disk_space::required_disk_bytes(*size);
    if (auto free = install_support::disk_space::disk_free_bytes(runtime_root); free && *free < required)
      return std::unexpected(fmt::format("local_runtime_disk_space_low:{}:{}", *free, required));
  }
  const auto paths = install_support::download_resume::artifact_download_paths(root, *component);
  // The random suffix keeps this run apart from leftovers of earlier ones.
  const fs::path staging = runtime_root / ("staging-" + utils::uuid::new_v4());
  const fs::path target = catalog::layout::version_dir(root, version);
  // Has to be read before the swap, because the marker is overwritten later and this copy is what
  // a failed final inspection restores.
  const std::optional<InstalledRuntimeMarker> remembered = healthy_installed_marker(root);

  if (auto fetched = install_support::download::download_component_artifact(app, root, *component, paths.part, cancel.get());
      !fetched)
    return fetched;
  // Catches a cancel that arrives as the download ends. It returns before the clearing calls
  // below, so this run does not discard the partial file or its resume record.
  if (cancel && cancel->load()) return std::unexpected(std::string("cancelled"));
  if (auto matched = install_support::checksum::check_sha256(paths.part, component->artifact.sha256); !matched)
    return matched;
  install_support::download_resume::clear_resume_meta(paths.meta);

  report(app, "installing", "正在解压并校验本机语音识别组件…", version);
  remove_quietly(staging);
  // Declared before the extraction, so a half-unpacked folder is removed as well when that step
  // fails or is cancelled.
  const StagingFolder staged{staging};
  if (auto unpacked = install_support::extract::extract_zip(paths.part, staging, cancel.get()); !unpacked)
    return unpacked;
  // Reached only after a complete extraction; a failed one returns earlier and does not clear the
  // archive here.
  install_support::download_resume::clear_resume_artifacts(paths.part, paths.meta);
  const fs::path staged_exe = staging / component->exe_relpath;
  if (!is_regular(staged_exe)) {
    return std::unexpected(std::string("local_runtime_executable_missing"));
  }

  report(app, "verifying", "正在验证本机语音识别组件可用性…", version);
  // The launch uses the staged copy while the old version is still in place, so a failure here
  // costs only the staging folder. The cancel flag is not consulted after this step, so the swap
  // is not interrupted halfway by a cancel.
  if (auto verified = install_support::verify::verify_installed_runtime(staged_exe, root / "models", cancel.get());
      !verified)
    return verified;

  Promotion promotion{.target = target, .backup = std::nullopt};
  // symlink_status does not follow links, so a dangling link at the target also counts as present
  // and is moved aside.
  if (fs::exists(fs::symlink_status(target, ec))) {
    const fs::path backup = runtime_root / ("rollback-" + utils::uuid::new_v4());
    fs::rename(target, backup, ec);
    if (ec) return std::unexpected(fmt::format("backup_runtime_failed: {}", ec.message()));
    promotion.backup = backup;
  }
  fs::rename(staging, target, ec);
  if (ec) {
    // The failed rename left nothing of the new version at the target, so the back-up can go
    // straight back without the removal that undo does.
    if (promotion.backup) rename_quietly(*promotion.backup, target);
    return std::unexpected(fmt::format("promote_runtime_failed: {}", ec.message()));
  }
  if (!is_regular(target / component->exe_relpath)) {
    promotion.undo();
    return std::unexpected(std::string("local_runtime_executable_missing"));
  }
  // Written once the folder is in place, so the marker does not name a version that has yet to
  // arrive.
  if (auto marked = catalog::marker::write_marker_with_state(root, version, component->exe_relpath, "ok",
                                                             previous_marker_for_install(remembered, version),
                                                             std::nullopt, "ready");
      !marked) {
    promotion.undo();
    return marked;
  }

  // Reads the marker and files back from disk, which also covers the support files that the
  // executable checks above do not look at.
  const auto inspection = integrity::inspect::inspect_installed_runtime(root);
  if (inspection.status != "installed") {
    if (promotion.backup) promotion.undo();
    std::string failure = inspection.detail.value_or("local_runtime_install_corrupt");
    // The marker already names the new version, so it is rewritten: if 1.3.0 fails over a healthy
    // 1.2.0, it names 1.2.0 again. With nothing healthy to return to, the installation is cleared.
    // Both results are ignored so that the first failure is the one returned.
    if (remembered)
      (void)catalog::marker::write_marker_with_state(root, remembered->version, remembered->exe_relpath, "ok",
                                                     catalog::marker::previous_of(*remembered), std::nullopt, "ready");
    else
      (void)catalog::cleanup::clear_installed_runtime(root);
    return std::unexpected(std::move(failure));
  }

  // Deleted only now, since no later step can call for a rollback.
  if (promotion.backup) remove_quietly(*promotion.backup);
  (void)catalog::cleanup::gc_stale_version_dirs(root);
  bundled::launch::append_sidecar_log_line(
      app, fmt::format("INFO local_runtime_installed version={} signature_key={} source={}", version,
                       loaded->signature_key_id, utils::url::url_for_log(loaded->source)));
  // Comes last because "installed" is a settled phase: once published, begin_job may admit another
  // job, which must not overlap the clean-up above.
  report(app, "installed", "本机语音识别组件已安装完成。", version);
  return {};
}

}  // namespace kerno::engine::runtime::installer::run
