/*
 * Answers the diagnosis poll by joining a manifest probe with the installed runtime, the install
 * progress and the free disk space. local_runtime_diagnose takes the probe from a process-wide
 * cache or makes a new one through run_blocking_task, then hands the parts to compose_diagnose,
 * which derives the required space and the blocking issue. The probe alone is cached, so a phase
 * change shows at the next poll while a changed manifest may lag by up to three seconds.
 */
#include "engine/runtime/installer/diagnose_cmd.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/errors.hpp"
#include "engine/runtime/install_support/disk_space.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/manifest/source.hpp"
#include "utils/url.hpp"

namespace kerno::engine::runtime::installer::diagnose_cmd {

namespace {

using manifest::diagnose::ManifestProbe;
using Clock = std::chrono::steady_clock;

// Polling while an install runs would otherwise fetch the manifest twice a second.
constexpr std::chrono::seconds kProbeReuse{3};

struct ProbeKey {
  std::optional<std::string> source;
  std::optional<std::string> insecure_switch;
  bool operator==(const ProbeKey&) const = default;
};

// Read again on every call, so a changed setting misses the cache at once. An unset switch and one
// set to an empty text give different keys.
ProbeKey current_probe_key() {
  const char* insecure = std::getenv(manifest::source::kAllowInsecureEnv);
  return {manifest::source::configured_manifest_source(),
          insecure ? std::optional<std::string>(insecure) : std::nullopt};
}

class ProbeCache {
 public:
  std::optional<ManifestProbe> fresh(const ProbeKey& key) {
    std::lock_guard lock(mutex_);
    // Reuse ends at exactly three seconds: a probe stored at 10.0 s is served at 12.9 s and
    // refused at 13.0 s. Testing probe_ first keeps the unset key_ and taken_at_ from counting
    // before the first store.
    if (!probe_ || !(key_ == key) || Clock::now() - taken_at_ >= kProbeReuse) return std::nullopt;
    return probe_;
  }
  void store(ProbeKey key, ManifestProbe probe) {
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
    probe_ = std::move(probe);
    // The age runs from the end of the probe, so a probe that took five seconds is still reused
    // for a full three.
    taken_at_ = Clock::now();
  }

 private:
  std::mutex mutex_;
  ProbeKey key_;
  std::optional<ManifestProbe> probe_;
  Clock::time_point taken_at_;
};

ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

// The order sets which problem is named: a failed or cancelled install hides a manifest problem,
// which in turn hides a corrupt runtime. A runtime that is merely "missing" blocks nothing.
std::optional<std::string> blocking_issue(const ManifestProbe& probe,
                                          const integrity::inspect::InstalledRuntimeInfo& installed,
                                          const types::LocalRuntimeInstallProgress& install) {
  if (install.phase == "error") {
    if (!install.error) return std::nullopt;
    return errors::describe_local_runtime_error(*install.error);
  }
  if (install.phase == "cancelled") return errors::describe_local_runtime_error("cancelled");
  if (probe.status != "ok") return probe.issue;
  if (installed.status == "corrupt") return installed.detail;
  return std::nullopt;
}

}  // namespace

void to_json(Json& j, const LocalRuntimeDiagnose& d) {
  j = Json::object();
  j["manifestConfigured"] = d.manifest_configured;
  j["manifestSource"] = or_null(d.manifest_source);
  j["manifestStatus"] = d.manifest_status;
  j["manifestIssue"] = or_null(d.manifest_issue);
  j["manifestSignatureKeyId"] = or_null(d.manifest_signature_key_id);
  j["availableVersion"] = or_null(d.available_version);
  j["availableSizeBytes"] = or_null(d.available_size_bytes);
  j["requiredDiskBytes"] = or_null(d.required_disk_bytes);
  j["freeDiskBytes"] = or_null(d.free_disk_bytes);
  j["install"] = d.install;
  j["installed"] = d.installed;
  j["blockingIssue"] = or_null(d.blocking_issue);
}

LocalRuntimeDiagnose compose_diagnose(const ManifestProbe& probe, integrity::inspect::InstalledRuntimeInfo installed,
                                      types::LocalRuntimeInstallProgress install,
                                      std::optional<std::uint64_t> free_disk_bytes) {
  LocalRuntimeDiagnose d;
  d.manifest_configured = probe.source.has_value();
  d.manifest_source = probe.source;
  d.manifest_status = probe.status;
  d.manifest_issue = probe.issue;
  d.manifest_signature_key_id = probe.signature_key_id;
  d.available_version = probe.available_version;
  d.available_size_bytes = probe.available_size;
  // Stays absent when the manifest gives no size. run_install computes its own limit with the same
  // function, so the reported need and the refusal agree.
  if (probe.available_size) d.required_disk_bytes = install_support::disk_space::required_disk_bytes(*probe.available_size);
  d.free_disk_bytes = free_disk_bytes;
  // Has to come before the two moves below, because it still reads `installed` and `install`.
  d.blocking_issue = blocking_issue(probe, installed, install);
  d.install = std::move(install);
  d.installed = std::move(installed);
  return d;
}

std::expected<LocalRuntimeDiagnose, std::string> local_runtime_diagnose(base::AppHandle& app, const DbState& state) {
  ProbeKey key = current_probe_key();
  std::optional<ManifestProbe> probe = probe_cache().fresh(key);
  if (!probe) {
    auto taken = base::blocking_task::run_blocking_task(app, [] { return manifest::diagnose::diagnose_configured_manifest(); });
    // Returns without storing anything, so the next poll tries again. A probe that ran but found a
    // problem is a normal result and is cached like a good one.
    if (!taken) return std::unexpected(fmt::format("local_runtime_diagnose_join:{}", taken.error()));
    probe = std::move(*taken);
    if (probe->source && manifest::source::admitted_by_insecure_switch(*probe->source))
      base::desktop_log::append_desktop_log_line(
          state.app_data_root, fmt::format("WARN local_runtime manifest_source_insecure source={}",
                                           utils::url::url_for_log(*probe->source)));
    // The lock is not held during the probe, so two polls that both miss may both probe, and the
    // later store wins. The key was read before the probe, so a setting changed meanwhile causes a
    // miss next time.
    probe_cache().store(std::move(key), *probe);
  }
  return compose_diagnose(*probe, integrity::inspect::inspect_installed_runtime(state.app_data_root),
                          progress::install_progress(app),
                          install_support::disk_space::disk_free_bytes(catalog::layout::runtime_root(state.app_data_root)));
}

}  // namespace kerno::engine::runtime::installer::diagnose_cmd
