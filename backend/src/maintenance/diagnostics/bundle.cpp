/*
 * Gathers facts about the build, the runtime, the engine, the database and the logs, and packs
 * them into a zip file. write_diagnostic_bundle_to_path sets up the partial file, the writer and
 * the cleanup guard; add_all then runs the gatherers in turn, and the commit puts the archive in
 * place. The gatherers share one Entries object, which scrubs text and JSON on the way to the
 * writer. A missing database, log folder or timeline becomes readme text and the run goes on,
 * while a failed add outside the edit log ends it before the commit.
 */
#include "maintenance/diagnostics/bundle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "base/info.hpp"
#include "engine/bundled/candidates.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/loopback_http.hpp"
#include "engine/model.hpp"
#include "engine/probe.hpp"
#include "engine/supervisor.hpp"
#include "maintenance/diagnostics/db_sanitize.hpp"
#include "maintenance/diagnostics/db_summary.hpp"
#include "maintenance/diagnostics/log_tails.hpp"
#include "maintenance/diagnostics/runtime_facts.hpp"
#include "maintenance/diagnostics/state_texts.hpp"
#include "maintenance/diagnostics/text_scrub.hpp"
#include "platform/dialogs.hpp"
#include "transcription/timeline.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::maintenance::diagnostics::bundle {

namespace fs = std::filesystem;
namespace zip = utils::zip;

namespace {

constexpr std::string_view kLogsReadmeHeader =
    "Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file cut).\n";

// Every entry the writer adds passes here; texts get the last scrub (secrets, URLs, home).
class Entries {
 public:
  Entries(zip::ArchiveWriter& writer, std::optional<std::string> home) : writer_(writer), home_(std::move(home)) {}

  std::expected<void, std::string> text(std::string_view name, std::string_view content) {
    return bytes(name, text_scrub::scrub(content, home_));
  }

  // Pretty JSON (two-space indent, no final line feed), string values scrubbed.
  template <class J>
  std::expected<void, std::string> json(std::string_view name, J doc) {
    // doc was taken by value, so the scrubbing changes this call's object and not one the caller
    // keeps.
    text_scrub::scrub_strings(doc, home_);
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw and end the export.
    return bytes(name, doc.dump(2, ' ', false, J::error_handler_t::replace));
  }

  // Adds the content unchanged. The SQLite copy comes straight here, since replacing text inside
  // the file would break its format, so its redaction has to be finished beforehand.
  std::expected<void, std::string> bytes(std::string_view name, std::string content) {
    if (auto added = writer_.add_bytes(name, std::move(content)); !added) return std::unexpected(added.error().detail);
    return {};
  }

 private:
  // Borrowed, so the archive writer has to outlive this object.
  zip::ArchiveWriter& writer_;
  std::optional<std::string> home_;
};

// Removes the sanitised copy however the writer ends.
struct CopyRemoval {
  std::optional<fs::path> path;
  ~CopyRemoval() {
    // With an error code a failed removal is ignored; the throwing overload would end the program
    // from inside a destructor.
    std::error_code ec;
    if (path) fs::remove(*path, ec);
  }
};

std::optional<std::string> utf8_name(const fs::path& path) {
  std::string name = path.filename().string();
  // A name that the conversion would alter is not valid UTF-8 and is reported as absent. The
  // caller then picks a placeholder: "?" for a link, "unknown.log" for a log file.
  if (utils::text::to_valid_utf8(name) != name) return std::nullopt;
  return name;
}

state_texts::LocalRuntimeFacts local_runtime_facts(base::AppHandle& app, const DbState& state) {
  state_texts::LocalRuntimeFacts facts{.manifest = runtime_facts::diagnose_configured_manifest(),
                                       .installed = runtime_facts::inspect_installed_runtime(state.app_data_root),
                                       .progress = runtime_facts::install_progress(app)};
  // The bundled resources are looked for only when no runtime is installed; otherwise the field
  // keeps its default.
  if (facts.installed.status == "missing")
    facts.bundled_resources_present = engine::bundled::candidates::bundled_sidecar_resources_present(app);
  return facts;
}

state_texts::AsrSetupFacts asr_setup_facts(base::AppHandle& app, const DbState& state) {
  namespace launch = engine::bundled::launch;
  state_texts::AsrSetupFacts facts;
  facts.hub_model_pref = engine::model::read_hub_model_pref_for_app_root(state.app_data_root);
  // If no launch state is registered with the app, the launch field keeps its default and the
  // report goes on.
  if (auto launch_state = app.try_state<launch::BundledAsrLaunchState>())
    facts.launch = launch::bundled_asr_launch_report(*launch_state);
  facts.port = engine::probe::probe_asr_port_sync();
  facts.snapshot = engine::supervisor::snapshot(app);
  // The enrichment works on a copy, so the report holds the supervisor state both before and after
  // the job details were added.
  facts.enriched = facts.snapshot;
  engine::supervisor::enrich_supervisor_artifact_jobs(facts.enriched, app);
  return facts;
}

// copy is empty whenever the database was left out, and readme then gives the reason.
struct DatabaseCopy {
  std::string readme;
  std::optional<fs::path> copy;
};

DatabaseCopy sanitised_database(const fs::path& db_path) {
  std::error_code ec;
  const auto size = fs::file_size(db_path, ec);
  // A missing file and an unreadable one both end here, so the bundle can still be made without a
  // database.
  if (ec) return {"db file not found or unreadable\n", std::nullopt};
  // Only larger files are skipped: one of exactly 5,242,880 bytes is still copied, one of
  // 5,242,881 is not.
  if (size > kMaxDbCopyBytes) return {fmt::format("skipped kerno.sqlite3 (size {} > {})\n", size, kMaxDbCopyBytes), std::nullopt};
  auto copy = db_sanitize::copy_sanitized_diagnostic_db(db_path);
  if (!copy) return {fmt::format("skipped kerno.sqlite3 (sanitize failed: {})\n", copy.error()), std::nullopt};
  // The size is that of the live file, measured before the copy was made, so the zip entry may
  // differ from it.
  return {fmt::format("included kerno.sqlite3 ({} bytes, transcript redacted)\n", size), *copy};
}

// Rows from the sanitised copy when there is one (its cells are redacted already), else from
// the live database through the cell redaction. A failure becomes the readme entry.
std::expected<void, std::string> add_recent_edit_log(Entries& entries, const fs::path& source) {
  // Stays empty only if opening, exporting and adding all succeed; the chain stops at the first
  // failure and keeps its message.
  std::optional<std::string> readme;
  auto conn = db_summary::open_for_reading(source);
  if (!conn) {
    readme = fmt::format("could not open db read-only for edit_log: {}\n", conn.error().message);
  } else if (auto tsv = db_summary::recent_edit_log_tsv(*conn); !tsv) {
    readme = fmt::format("could not export edit_log: {}\n", tsv.error());
  } else if (auto added = entries.text("recent_edit_log.tsv", *tsv); !added) {
    readme = fmt::format("could not export edit_log: {}\n", added.error());
  }
  // If this readme cannot be added either, the error goes up and ends the export.
  if (readme) return entries.text("recent_edit_log-readme.txt", *readme);
  return {};
}

std::expected<void, std::string> add_log_tails(Entries& entries, const fs::path& app_data_root) {
  const fs::path logs = app_data_root / "logs";
  std::string readme(kLogsReadmeHeader);
  std::error_code ec;
  if (!fs::is_directory(logs, ec)) {
    readme += "logs/ directory does not exist yet.\n";
    return entries.text("logs-readme.txt", readme);
  }
  std::set<std::string> added_names;
  fs::directory_iterator it(logs, ec);
  // An error while opening or advancing the listing ends the loop but not the export; the tails
  // gathered so far are kept and the readme is still written.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // The entry itself is examined and not its target, so links are recognised and skipped, and a
    // link in the folder cannot bring in a file from elsewhere.
    const auto status = it->symlink_status(status_ec);
    if (status_ec) continue;
    const auto name = utf8_name(it->path());
    if (fs::is_symlink(status)) {
      readme += fmt::format("skip symlink: {}\n", name.value_or("?"));
      continue;
    }
    // The comparison ignores case and looks at the last extension only: "App.LOG" is taken, while
    // "app.log.1" has the extension ".1" and is passed over without a readme line.
    if (!fs::is_regular_file(status) || utils::text::ascii_lower(it->path().extension().string()) != ".log") continue;
    const std::string shown = name.value_or("unknown.log");
    // Names that are not UTF-8 all show as one name; the zip holds each name once.
    if (added_names.contains(shown)) {
      readme += fmt::format("skip {}: duplicate entry name\n", shown);
      continue;
    }
    auto tail = log_tails::read_file_tail_utf8(it->path());
    if (!tail) {
      readme += fmt::format("skip {}: {}\n", shown, tail.error());
      continue;
    }
    // The log redaction runs first and the general scrub in text() follows. An unreadable tail
    // costs only a readme line, but a failed add ends the export.
    if (auto r = entries.text("logs/" + shown, db_sanitize::redact_diagnostic_log_tail(*tail)); !r) return r;
    // Recorded only after the add succeeded, so a file whose tail could not be read does not block
    // a later one shown under the same name.
    added_names.insert(shown);
    readme += fmt::format("included tail: {}\n", shown);
  }
  // Written last because the loop above is what fills in its lines.
  return entries.text("logs-readme.txt", readme);
}

std::expected<void, std::string> add_timeline(Entries& entries, const fs::path& app_data_root) {
  auto timeline = transcription::load_last_timeline(app_data_root);
  if (timeline) {
    Json doc = *timeline;
    if (auto r = entries.json("transcribe_timeline.json", std::move(doc)); !r) return r;
  }
  // With a timeline this point is reached only after its entry was added, so the readme does not
  // claim an entry the zip lacks.
  return entries.text("transcribe-timeline-readme.txt",
                      timeline ? "included transcribe_timeline.json (last transcribe task timeline)\n"
                               : "skipped transcribe_timeline.json (no last transcribe timeline on disk)\n");
}

std::expected<void, std::string> add_all(Entries& entries, base::AppHandle& app, const DbState& state,
                                         CopyRemoval& copy_removal) {
  const fs::path& root = state.app_data_root;
  // Built once and used for two entries, so build-info.txt and environment.txt agree with each
  // other.
  const auto info = base::info::build_app_build_info(root, state.db_path);
  if (auto r = entries.text("build-info.txt", state_texts::format_build_info(info)); !r) return r;
  if (auto r = entries.text("environment.txt", state_texts::format_environment(info)); !r) return r;
  if (auto r = entries.text("local-runtime.txt", state_texts::format_local_runtime(local_runtime_facts(app, state))); !r)
    return r;

  const auto asr = asr_setup_facts(app, state);
  const auto prepare_job = engine::loopback_http::loopback_get_json(engine::loopback_http::kPrepareStatusUrl);
  if (auto r = entries.text("asr-setup.txt", state_texts::format_asr_setup(asr)); !r) return r;
  // When the local engine gives no usable answer, prepare-job.json is left out and the export goes
  // on.
  if (prepare_job) {
    // Re-read into the sorted form so its keys come out in alphabetical order.
    auto sorted = SortedJson::parse(prepare_job->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (auto r = entries.json("prepare-job.json", std::move(sorted)); !r) return r;
  }

  if (auto r = entries.text("project-summary.txt", db_summary::format_project_summary(state.db_path, root)); !r)
    return r;
  auto database = sanitised_database(state.db_path);
  // Handed to the guard before the next step that can return, so that no early exit leaves the
  // copy on disk.
  copy_removal.path = database.copy;
  if (auto r = entries.text("database-readme.txt", database.readme); !r) return r;
  if (database.copy) {
    auto bytes = utils::whole_file::read_file(*database.copy);
    // Unlike a skipped copy this ends the export, since the readme added just above already says
    // that the database is included.
    if (!bytes) return std::unexpected(bytes.error());
    if (auto r = entries.bytes("kerno.sqlite3", std::move(*bytes)); !r) return r;
  }
  if (auto r = add_recent_edit_log(entries, database.copy.value_or(state.db_path)); !r) return r;

  if (auto r = add_log_tails(entries, root); !r) return r;
  if (auto r = entries.text("parity-log.txt", log_tails::format_parity_log(root)); !r) return r;
  if (auto r = add_timeline(entries, root); !r) return r;
  if (auto r = entries.text("diagnostic-contents.txt", state_texts::kDiagnosticContents); !r) return r;
  return entries.text("redactions.txt", state_texts::kRedactions);
}

// Created (or truncated) before anything is gathered, so an unusable destination folder fails first.
std::expected<void, std::string> create_partial(const fs::path& partial) {
  // A partial file left by an earlier run is emptied and reused. The descriptor only proves that
  // the path is writable and is closed at once; the archive writer is given the path afterwards.
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("创建 zip 失败: {}", std::strerror(errno)));
  ::close(fd);
  return {};
}

}  // namespace

fs::path partial_path_for(const fs::path& destination) {
  fs::path partial = destination;
  // A missing extension is added and an existing one replaced: "a.zip" and "a" both give
  // "a.zip.part", and "a.b.zip" gives "a.b.zip.part".
  partial.replace_extension("zip.part");
  return partial;
}

std::expected<void, std::string> write_diagnostic_bundle_to_path(base::AppHandle& app, const DbState& state,
                                                                 const fs::path& destination) {
  const fs::path partial = partial_path_for(destination);
  if (auto created = create_partial(partial); !created) return created;
  auto writer = zip::ArchiveWriter::create(destination, partial, zip::Existing::replace);
  if (!writer) return std::unexpected(fmt::format("创建 zip 失败: {}", writer.error().detail));
  CopyRemoval copy_removal;
  // The home folder is looked up once here, so the entries are all scrubbed against the same
  // value.
  Entries entries(*writer, text_scrub::home_folder());
  if (auto r = add_all(entries, app, state, copy_removal); !r) return r;
  if (auto committed = writer->commit(); !committed) {
    // A failed final move gets its own message, which points the user to the destination path;
    // other commit errors are passed on with the writer's detail alone.
    if (committed.error().kind == zip::ErrorKind::rename_failed)
      return std::unexpected(fmt::format("无法将诊断包移动到目标路径: {}", committed.error().detail));
    return std::unexpected(committed.error().detail);
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> export_diagnostic_bundle(base::AppHandle& app, DbState& state) {
  auto chosen = platform::dialogs::show_save(
      {.title = std::nullopt, .filters = {{"ZIP", {"zip"}}}, .default_name = std::string(kProposedName)});
  // Cancelling is a success holding an empty optional, so the caller can tell it from a failed
  // export.
  if (!chosen) return std::optional<std::string>();
  if (auto written = write_diagnostic_bundle_to_path(app, state, *chosen); !written)
    return std::unexpected(written.error());
  // The file was written under the raw path; only the returned text is converted, so for a path
  // that is not valid UTF-8 the two differ.
  return utils::text::to_valid_utf8(chosen->string());
}

}  // namespace kerno::maintenance::diagnostics::bundle
