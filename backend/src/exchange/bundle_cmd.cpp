/*
 * Puts file dialogs in front of bundle export and import, and runs both the dialog and the file
 * work as blocking tasks. Every command but the apply one first picks a path and returns an empty
 * optional when the user cancels; that path then goes to the worker function. Errors travel in
 * std::expected: a failure of the task itself is turned into a CommandError here, while an error
 * from the worker passes through unchanged.
 */
#include "exchange/bundle_cmd.hpp"

#include "base/blocking_task.hpp"
#include "exchange/project_bundle/export.hpp"
#include "platform/dialogs.hpp"

#include <fmt/format.h>

namespace kerno::exchange::bundle_cmd {

namespace fs = std::filesystem;
using base::command_error::CommandError;

namespace {

const platform::dialogs::FileFilter kZipFilter{"ZIP", {"zip"}};

// Two levels of result: the expected fails when the dialog task fails, and the optional inside is
// empty when the user cancels. Callers must test both before they use the path. Library exports
// share this helper, so their dialog failures carry the export_project_bundle error too.
std::expected<std::optional<fs::path>, CommandError> pick_save_target(base::AppHandle& app,
                                                                      const std::string& default_filename) {
  auto picked = base::blocking_task::run_blocking_task(app, [default_filename] {
    return platform::dialogs::show_save({.title = std::nullopt,
                                         .filters = {kZipFilter},
                                         .default_name = default_filename,
                                         .kind = platform::dialogs::DialogKind::bundle});
  });
  if (!picked) return std::unexpected(CommandError::export_project_bundle(picked.error()));
  return std::move(*picked);
}

// Runs an export on the blocking pool; a task that never answered is export_project_bundle.
template <class Fn>
std::expected<std::optional<std::string>, CommandError> run_export(base::AppHandle& app, Fn fn) {
  auto ran = base::blocking_task::run_blocking_task(app, std::move(fn));
  // The outer failure belongs to the task and has to be wrapped; the inner one on the next line is
  // already a CommandError from the export and is handed on as it is.
  if (!ran) return std::unexpected(CommandError::export_project_bundle(ran.error()));
  if (!*ran) return std::unexpected(std::move(ran->error()));
  return std::optional<std::string>(std::move(**ran));
}

std::expected<std::optional<fs::path>, CommandError> pick_bundle(base::AppHandle& app) {
  auto picked = base::blocking_task::run_blocking_task(
      app, [] { return platform::dialogs::show_open(
            {.title = std::nullopt, .filters = {kZipFilter}, .kind = platform::dialogs::DialogKind::bundle}); });
  if (!picked) return std::unexpected(CommandError::import_project_bundle(picked.error()));
  // The dialog answers with a list, and an empty one means no choice was made. Just the first
  // entry is used.
  if (picked->empty()) return std::nullopt;
  return picked->front();
}

// Runs an import step on the blocking pool; a task that never answered is import_project_bundle.
template <class Fn>
std::invoke_result_t<Fn&> run_import(base::AppHandle& app, Fn fn) {
  // `fn` must itself return an expected with CommandError as its error type, because its result
  // type is also the return type here and has to accept the wrapped task error.
  auto ran = base::blocking_task::run_blocking_task(app, std::move(fn));
  if (!ran) return std::unexpected(CommandError::import_project_bundle(ran.error()));
  return std::move(*ran);
}

}  // namespace

std::expected<std::optional<std::string>, CommandError> export_project_bundle(
    base::AppHandle& app, const DbState& state, const std::string& project_id, const std::string& file_id,
    const std::string& default_filename, std::vector<storage::types::SegmentDto> segments) {
  auto target = pick_save_target(app, default_filename);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!*target) return std::nullopt;
  // The strings, path and segments are owned by the task, but `state` is a reference and must stay
  // valid until the task ends. The lambda is mutable so that it can move the segments out, which
  // makes it good for one run.
  return run_export(app, [&state, project_id, file_id, path = **target, segments = std::move(segments)]() mutable {
    return project_bundle::export_project_bundle_to_path(state, project_id, file_id, path, std::move(segments),
                                                             true);
  });
}

std::expected<std::optional<std::string>, CommandError> export_library_bundle(
    base::AppHandle& app, const DbState& state, const std::string& default_filename,
    const std::optional<std::string>& override_project_id, const std::optional<std::string>& override_file_id,
    std::vector<storage::types::SegmentDto> override_segments) {
  auto target = pick_save_target(app, default_filename);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!*target) return std::nullopt;
  // Same ownership as in the project export: the overrides are copied, the segments are moved in
  // and then out again, and `state` is borrowed.
  return run_export(app, [&state, path = **target, override_project_id, override_file_id,
                          segments = std::move(override_segments)]() mutable {
    return library_bundle_cmd::export_library_bundle_to_path(state, path, override_project_id, override_file_id,
                                                             std::move(segments));
  });
}

std::expected<std::optional<name_conflict::ExchangeBundleImportPreview>, CommandError>
import_exchange_bundle_preview(base::AppHandle& app, const DbState& state) {
  auto path = pick_bundle(app);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return std::nullopt;
  // This step asks for the preview alone; applying the bundle takes a separate call to
  // import_exchange_bundle_apply with the path and the chosen resolutions.
  auto preview = run_import(app, [&state, p = **path] { return name_conflict::preview_exchange_bundle_at(state, p); });
  if (!preview) return std::unexpected(std::move(preview.error()));
  return std::move(*preview);
}

std::expected<library_bundle_cmd::ImportExchangeBundleResult, CommandError> import_exchange_bundle_apply(
    base::AppHandle& app, const DbState& state, const std::string& zip_path,
    std::vector<name_conflict::BundleFileNameResolution> resolutions) {
  // No dialog opens here: the caller supplies the path, so there is no cancelled outcome and the
  // result is not an optional.
  return run_import(app, [&state, zip_path, resolutions = std::move(resolutions)] {
    return name_conflict::apply_exchange_bundle_inner(state, zip_path, resolutions);
  });
}

std::expected<std::optional<library_bundle_cmd::ImportExchangeBundleResult>, CommandError> import_project_bundle(
    base::AppHandle& app, const DbState& state) {
  auto path = pick_bundle(app);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return std::nullopt;
  // The preview has to come first, since its conflict list decides whether the bundle may be
  // applied without asking the user.
  auto preview = run_import(app, [&state, p = **path] { return name_conflict::preview_exchange_bundle_at(state, p); });
  if (!preview) return std::unexpected(std::move(preview.error()));
  // With 2 conflicts, for example, the message names 2 and sends the user to the conflict flow;
  // the function returns before the apply step.
  if (!preview->conflicts.empty())
    return std::unexpected(CommandError::import_project_bundle(fmt::format(
        "检测到 {} 个文件名冲突，请使用冲突确认流程（取消 / 覆盖 / 重命名）。", preview->conflicts.size())));
  // The empty resolution list fits because the preview found no conflicts. The same path is used
  // again, so the user is not asked twice.
  auto result = run_import(app, [&state, p = **path] {
    return name_conflict::apply_exchange_bundle_inner(state, p, {});
  });
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace kerno::exchange::bundle_cmd
