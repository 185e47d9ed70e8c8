/*
 * Runs one seed from pack to live cache and reports how it ended. The command entry finds the pack
 * root, seed_from_pack answers at once when there is none and otherwise moves the work to a
 * blocking task, and seed_bundled_asr_models_at does the steps in order. That order matters: the
 * live cache receives model files only after the staged copy has passed validation, and the marker
 * is written only after the live cache has passed too. One process-wide mutex keeps two seeds from
 * running together.
 */
#include "engine/model_seed.hpp"

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "engine/model_seed/copy.hpp"
#include "engine/model_seed/manifest.hpp"
#include "engine/model_seed/marker.hpp"
#include "engine/model_seed/progress.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::model_seed {

namespace fs = std::filesystem;

namespace {

// Removes the staging folder when the seed ends, whatever the outcome.
struct StagingCleanup {
  fs::path dir;
  ~StagingCleanup() {
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing, which a
    // destructor must not do.
    fs::remove_all(dir, ec);
  }
};

}  // namespace

std::mutex& seed_lock() {
  // A function-local static gives every caller the same mutex, created on first use.
  static std::mutex lock;
  return lock;
}

fs::path models_root_for(const fs::path& app_data_root) { return app_data_root / "models"; }

std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_at(const fs::path& models_root,
                                                                                 const fs::path& pack_root,
                                                                                 base::AppHandle* app) {
  // A second caller gets the "in preparation" error at once instead of queueing behind a long
  // copy.
  std::unique_lock lock(seed_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(std::string("内置语音模型正在准备中，请稍候。"));

  const fs::path staging_parent = models_root / kStagingDirName;
  // Declared after the lock, so it is destroyed first: the staging folder is gone before another
  // seed can take the lock. Early returns are covered as well.
  const StagingCleanup staging{staging_parent / utils::uuid::new_v4()};
  const fs::path live = models_root / "modelscope";

  auto manifest = manifest::read_manifest_from_dir(pack_root);
  if (!manifest) return std::unexpected(manifest.error());
  auto models = manifest::resolve_model_specs(*manifest);
  if (!models) return std::unexpected(models.error());

  std::error_code ec;
  fs::create_directories(models_root, ec);
  if (ec) return std::unexpected(fmt::format("创建 models 目录失败: {}", ec.message()));
  fs::create_directories(live, ec);
  if (ec) return std::unexpected(fmt::format("创建 ModelScope 缓存失败: {}", ec.message()));
  // Clears what an interrupted seed left (a link here is removed, not followed).
  if (fs::is_directory(staging_parent, ec)) fs::remove_all(staging_parent, ec);

  // Three outcomes: an error ends the seed, a filled result means that no copy is needed and is
  // returned as it is, and an empty one lets the seed go on.
  auto skip = marker::try_skip_reseed(models_root, live, *manifest, *models);
  if (!skip) return std::unexpected(skip.error());
  if (*skip) return std::move(**skip);

  progress::emit_progress(app, "validate", 0, 1);
  fs::create_directories(staging.dir, ec);
  if (ec) return std::unexpected(fmt::format("创建 seed 暂存目录失败: {}", ec.message()));
  std::vector<fs::path> staged_files;
  auto staged = copy::copy_modelscope_tree(pack_root, staging.dir / "modelscope", app, "copy", staged_files);
  if (!staged) return std::unexpected(staged.error());
  // Checked before the merge, so an incomplete pack fails while the live cache still has its old
  // files.
  if (auto ok = manifest::validate_manifest_models_cached(staging.dir / "modelscope", *models); !ok)
    return std::unexpected(ok.error());

  progress::emit_progress(app, "merge", 0, 1);
  std::vector<fs::path> merged_files;
  // A failure after the merge began removes exactly the files the merge created.
  auto undo_merge = [&](std::string_view what, const std::string& message) {
    copy::rollback_new_files(merged_files, live);
    progress::log_seed_detail(app, fmt::format("ERROR bundled seed {} rollback: {}", what, message));
    return std::unexpected(message);
  };
  // The source is `staging.dir` itself, because copy_modelscope_tree appends "modelscope" to it.
  auto merged = copy::copy_modelscope_tree(staging.dir, live, app, "merge", merged_files);
  if (!merged) return undo_merge("merge", merged.error());
  if (auto ok = manifest::validate_manifest_models_cached(live, *models); !ok)
    return undo_merge("validate", ok.error());

  // Last step on purpose: a seed that stops earlier writes no marker for a later run to find.
  auto seeded_at = marker::write_seed_marker(models_root, *manifest);
  if (!seeded_at) return std::unexpected(seeded_at.error());
  // Both phases copy the same tree, so the byte count is the larger of the two and not their sum:
  // 300 staged and 300 merged bytes report 300.
  return BundledAsrModelsSeedResult{.status = "seeded",
                                    .imported_bytes = std::max(*staged, *merged),
                                    .models_root = utils::text::path_text(models_root),
                                    .modelscope_cache = utils::text::path_text(live),
                                    .pack_version = manifest->pack_version,
                                    .bundle_id = manifest->bundle_id,
                                    .seeded_at = std::move(*seeded_at),
                                    .skipped_reseed = false};
}

std::expected<BundledAsrModelsSeedResult, std::string> seed_from_pack(base::AppHandle& app, const DbState& state,
                                                                      const std::optional<fs::path>& pack_root) {
  // A missing pack is a normal result with its own status, not an error.
  if (!pack_root) {
    base::desktop_log::append_desktop_log_line(
        state.app_data_root, "WARN bundled seed: skipped_no_bundle (manifest.json+modelscope/ not in resource roots)");
    BundledAsrModelsSeedResult skipped;
    skipped.status = "skipped_no_bundle";
    skipped.skipped_reseed = true;
    return skipped;
  }
  const fs::path models_root = models_root_for(state.app_data_root);
  // The lambda refers to locals of this function, so the call must not return before the lambda
  // has finished.
  auto outcome = base::blocking_task::run_blocking_task(app, [&] {
    base::desktop_log::append_desktop_log_line(
        state.app_data_root,
        fmt::format("INFO bundled seed: pack_root={} models_root={}", pack_root->string(), models_root.string()));
    return seed_bundled_asr_models_at(models_root, *pack_root, &app);
  });
  // Two layers of failure: the outer one means that the task itself failed, the inner one is the
  // seed's own error and is passed on unchanged.
  if (!outcome) return std::unexpected(fmt::format("模型准备任务失败: {}", outcome.error()));
  return std::move(*outcome);
}

std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_if_needed(base::AppHandle& app,
                                                                                        const DbState& state) {
  return seed_from_pack(app, state, manifest::resolve_bundled_asr_models_pack_root());
}

}  // namespace kerno::engine::model_seed
