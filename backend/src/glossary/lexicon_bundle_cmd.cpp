/*
 * Runs the lexicon bundle commands by joining the file dialogs, the bundle file on disk, the
 * pooled database connection and the lexicon_bundle functions. Export and import preview show a
 * dialog and run inside run_blocking_task; the export preview and the apply do their work
 * directly. An import takes two calls: the preview returns the file's text with the counts and
 * conflicts, and the apply gets a text back, parses it again and merges it with the chosen
 * resolutions. No state is kept here between the two.
 */
#include "glossary/lexicon_bundle_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/command_error.hpp"
#include "glossary/lexicon_bundle.hpp"
#include "glossary/lexicon_bundle/importer.hpp"
#include "platform/dialogs.hpp"
#include "storage/queries.hpp"
#include "utils/limited_read.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::glossary::lexicon_bundle_cmd {

namespace {

namespace types = lexicon_bundle::types;
using base::command_error::CommandError;

const platform::dialogs::FileFilter kJsonFilter{"JSON", {"json"}};

// The text is built completely in memory, so a database error ends the export before the user is
// asked for a path.
std::expected<std::string, std::string> export_text(const DbState& state, bool stable_only,
                                                    const std::optional<std::string>& label) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto doc = lexicon_bundle::build_lexicon_bundle_export(**conn, stable_only, label);
  if (!doc) return std::unexpected(doc.error());
  return lexicon_bundle::serialize_lexicon_bundle(*doc);
}

std::expected<std::optional<std::string>, std::string> export_task(const DbState& state, bool stable_only,
                                                                   const std::optional<std::string>& label) {
  auto text = export_text(state, stable_only, label);  // the connection is back in the pool here
  if (!text) return std::unexpected(text.error());
  platform::dialogs::SaveDialogOptions options;
  options.filters = {kJsonFilter};
  options.default_name = kDefaultBundleFileName;
  auto path = platform::dialogs::show_save(options);
  if (!path) return std::nullopt;
  if (auto written = write_new_bundle_file(*path, *text); !written) return std::unexpected(written.error());
  // A path may hold arbitrary bytes, so the returned text is made valid UTF-8 and can differ from
  // the name on disk.
  return utils::text::to_valid_utf8(path->native());
}

// The connection is opened last, after the dialog, the file read and the parse, so neither a
// waiting user nor an unreadable file occupies one.
std::expected<std::optional<LexiconBundleImportPreviewResult>, std::string> import_preview_task(const DbState& state) {
  platform::dialogs::OpenDialogOptions options;
  options.filters = {kJsonFilter};
  const auto picked = platform::dialogs::show_open(options);
  if (picked.empty()) return std::nullopt;
  auto bytes = utils::limited_read::read_picked_file_within(picked.front(), kBundleFileLimit);
  // The size case gets its own text with the limit, 32 << 20 = 33554432 bytes; other read failures
  // pass on their text below.
  if (!bytes && bytes.error().too_large)
    return std::unexpected(
        CommandError::read_lexicon_bundle(fmt::format("文件超过大小上限（{} 字节）", kBundleFileLimit)).message());
  if (!bytes) return std::unexpected(CommandError::read_lexicon_bundle(bytes.error().text).message());
  // Making valid text valid changes nothing, so a difference shows bad bytes. The text later goes
  // out as a JSON string, which has to be valid UTF-8.
  if (utils::text::to_valid_utf8(*bytes) != *bytes)
    return std::unexpected(CommandError::read_lexicon_bundle("文件内容不是有效的 UTF-8 文本").message());
  auto doc = lexicon_bundle::parse_lexicon_bundle_json(*bytes);
  if (!doc) return std::unexpected(doc.error());
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto preview = lexicon_bundle::importer::preview_lexicon_bundle_import(**conn, *doc);
  if (!preview) return std::unexpected(preview.error());
  // The bytes are returned unaltered, so the apply can parse the same text that was previewed.
  return LexiconBundleImportPreviewResult{std::move(*preview), std::move(*bytes)};
}

}  // namespace

void to_json(Json& j, const LexiconBundleImportPreviewResult& r) {
  j = Json::object();
  j["preview"] = r.preview;
  j["bundleJson"] = r.bundle_json;
}

std::expected<void, std::string> write_new_bundle_file(const std::filesystem::path& path, std::string_view text) {
  // O_EXCL makes the existence test and the creation one step, so a file that appears after the
  // dialog closed is refused too, as is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(CommandError::target_file_exists().message());
    return std::unexpected(CommandError::write_lexicon_bundle(std::strerror(errno)).message());
  }
  auto written = utils::whole_file::write_all(fd, text);
  // The first error is kept. close also runs after a failed write, so the descriptor is released,
  // and its own error counts because some file systems report a failed write only then.
  std::string failure = written ? std::string() : written.error();
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  // Past this point the path is removed again; O_EXCL has ruled out that it held an older file
  // when it was opened.
  if (failure.empty()) return {};
  ::unlink(path.c_str());
  return std::unexpected(CommandError::write_lexicon_bundle(failure).message());
}

std::expected<std::optional<std::string>, std::string> lexicon_bundle_export(base::AppHandle& app, const DbState& state,
                                                                             bool stable_only,
                                                                             std::optional<std::string> optional_label) {
  // There are two layers of result: an error of ran itself means the task could not be run and is
  // wrapped, while *ran is the answer of export_task and is passed on as it is. The lambda
  // captures by reference, so these parameters have to outlive it.
  auto ran = base::blocking_task::run_blocking_task(app, [&] { return export_task(state, stable_only, optional_label); });
  if (!ran) return std::unexpected(CommandError::export_lexicon_bundle(ran.error()).message());
  return std::move(*ran);
}

std::expected<types::LexiconBundleExportPreview, std::string> lexicon_bundle_export_preview(const DbState& state,
                                                                                          bool stable_only) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return lexicon_bundle::build_lexicon_bundle_export_preview(**conn, stable_only);
}

std::expected<std::optional<LexiconBundleImportPreviewResult>, std::string> lexicon_bundle_import_preview(
    base::AppHandle& app, const DbState& state) {
  auto ran = base::blocking_task::run_blocking_task(app, [&] { return import_preview_task(state); });
  if (!ran) return std::unexpected(CommandError::import_lexicon_bundle(ran.error()).message());
  return std::move(*ran);
}

// The text is parsed anew and nothing is taken over from the preview. If the local data changed in
// between and brought a new conflict, the importer finds no resolution for it and writes nothing.
std::expected<types::LexiconBundleImportApplyResult, std::string> lexicon_bundle_import_apply(
    const DbState& state, std::string bundle_json, std::vector<types::LexiconBundleConflictResolution> resolutions) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto doc = lexicon_bundle::parse_lexicon_bundle_json(bundle_json);
  if (!doc) return std::unexpected(doc.error());
  return lexicon_bundle::importer::apply_lexicon_bundle_import(**conn, *doc, resolutions);
}

}  // namespace kerno::glossary::lexicon_bundle_cmd
