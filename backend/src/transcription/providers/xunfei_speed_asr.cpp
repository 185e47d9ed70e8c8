/*
 * Runs one transcription from the settings to the finished document, in a strict order:
 * credentials, work folder, conversion, upload, task creation, polling, parsing. Each step needs
 * the previous one's result, and the first failure ends the run with its text. The steps after
 * conversion share one signed session, which carries the clients, the credentials and the cancel
 * hook. The work folder belongs to the outermost function, so it outlives every step that reads
 * from it and goes on every way out.
 */
#include "transcription/providers/xunfei_speed_asr.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/providers/xunfei_speed_asr/normalize.hpp"
#include "transcription/providers/xunfei_speed_asr/parse.hpp"
#include "transcription/providers/xunfei_speed_asr/task.hpp"
#include "transcription/providers/xunfei_speed_asr/upload.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr {

namespace fs = std::filesystem;
using cancel_cmd::ensure_transcribe_not_cancelled;
using poll_wait::transcribe_poll_wait;
using base::desktop_log::append_desktop_log_line;

namespace {

// An absent setting and a blank one both come out empty, so callers need a single test.
std::string trimmed_or_empty(const std::optional<std::string>& value) {
  return value ? utils::text::trim(*value) : std::string();
}

// Queries every 2 s until the task ends, fails, overruns the budget or the run is cancelled.
std::expected<Json, std::string> poll_task_result(const signed_post::SignedSession& session, const std::string& task_id,
                                                  const XunfeiRun& run) {
  const auto& clock = *run.clock;
  // The budget starts here, so time spent on conversion and upload does not count against it.
  const auto deadline = clock.now() + run.polling_budget;
  for (;;) {
    // The cancel is tested before the deadline, so a run that is both cancelled and overdue
    // reports the cancel.
    if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
    // Tested before a query and not after it: an answer to a query begun just inside the budget is
    // still used, even if it arrives late.
    if (clock.now() >= deadline) return std::unexpected(std::string(kPollTimedOut));
    auto answer = task::query_task(session, task_id);
    // Only the "not found" marker is tolerated, since a new task may not be visible to queries
    // yet. Any other query error ends the run at once.
    if (!answer && answer.error() != task::kTaskNotFoundMarker) return std::unexpected(answer.error());
    if (!answer) {
      append_desktop_log_line(run.log_root, "INFO xunfei query task not yet visible, retry");
    } else {
      const std::int64_t status = task_status_of(*answer);
      append_desktop_log_line(run.log_root, fmt::format("INFO xunfei query task_status={}", status));
      // 3 and 4 end the loop and hand the whole answer to the parser. A negative status is a
      // failure, and everything else, including the 0 of an unreadable status, means another round
      // until the deadline.
      if (status == 3 || status == 4) return std::move(*answer);
      if (status < 0) return std::unexpected(signed_post::message_or_desc(*answer, task::kTaskFailed));
    }
    // The wait takes the cancel too, so its error has to be passed on rather than starting another
    // query.
    if (auto waited = transcribe_poll_wait(kPollInterval, run.cancel, clock); !waited)
      return std::unexpected(waited.error());
  }
}

std::expected<Json, std::string> run_in(const XunfeiRun& run, const XunfeiCredentials& credentials,
                                        const std::string& accent, WorkDirCleanup& work_dir) {
  // Calling an empty std::function throws, hence the test for a run without a listener.
  auto phase = [&](std::string_view name) {
    if (run.on_phase) run.on_phase(name);
  };
  phase("prepare");
  auto prepared = normalize::prepare_upload_wav(run.audio_path, work_dir.path(), run.cancel);
  if (!prepared) return std::unexpected(prepared.error());
  // The prepared file is measured, not the source, because converting compressed audio to PCM can
  // make it much larger. The same size is later sent in the task request.
  auto size = audio_size_within_limit(*prepared);
  if (!size) return std::unexpected(size.error());

  // The result is kept to the end of the run: its hotword text goes into the task, its warnings
  // into the final document.
  auto hotwords = task::xunfei_hotword_dhw(run.vocabulary);
  if (hotwords.dhw)
    append_desktop_log_line(run.log_root, fmt::format("INFO xunfei dhw chars={}", utils::text::char_count(*hotwords.dhw)));

  signed_post::SignedSession session{.clients = {}, .credentials = credentials, .should_abort = {}};
  if (run.clients) {
    session.clients = *run.clients;
  } else {
    auto shared = shared_clients();
    if (!shared) return std::unexpected(shared.error());
    session.clients = *shared;
  }
  // A cancel also stops a transfer under way, as dropping the run would.
  if (run.cancel.flag) session.should_abort = [flag = run.cancel.flag] { return flag->load(); };

  phase("upload");
  auto url = upload::upload_audio_file(session, *prepared, run.log_root);
  if (!url) return std::unexpected(url.error());

  phase("task");
  auto task_id = task::create_transcription_task(
      session, task::TaskRequest{.accent = accent, .dhw = hotwords.dhw, .audio_url = *url, .audio_size = *size},
      run.log_root);
  if (!task_id) return std::unexpected(task_id.error());

  phase("poll");
  auto final_answer = poll_task_result(session, *task_id, run);
  if (!final_answer) return std::unexpected(final_answer.error());

  phase("parse");
  auto parsed = parse::parse_lattice_result(*final_answer);
  if (!parsed) return std::unexpected(parsed.error());
  append_desktop_log_line(run.log_root, fmt::format("INFO xunfei speed_asr segments={} full_text_len={}",
                                                    parsed->segments.size(), utils::text::char_count(parsed->full_text)));
  // The audio is no longer needed once the answer is parsed. The guard's destructor calls this
  // again, which does nothing the second time.
  work_dir.remove_now();
  return kerno_value(std::move(parsed->segments), std::move(parsed->full_text), kEngine, parsed->duration_sec,
                     std::move(hotwords.warnings));
}

}  // namespace

std::expected<XunfeiCredentials, std::string> extract_credentials(const std::optional<std::string>& app_key,
                                                                  const std::optional<std::string>& authorization,
                                                                  const std::optional<std::string>& api_secret) {
  XunfeiCredentials out;
  out.app_id = trimmed_or_empty(app_key);
  if (out.app_id.empty()) return std::unexpected(std::string("讯飞 AppID 未配置"));
  out.api_key = trimmed_or_empty(authorization);
  // The prefix is looked for after the outer trim, and the rest is trimmed again: "  Bearer  abc "
  // ends as "abc".
  if (out.api_key.starts_with("Bearer ")) out.api_key = utils::text::trim(std::string_view(out.api_key).substr(7));
  if (out.api_key.empty()) return std::unexpected(std::string("讯飞 APIKey 未配置"));
  out.api_secret = trimmed_or_empty(api_secret);
  if (out.api_secret.empty()) return std::unexpected(std::string("讯飞 APISecret 未配置"));
  return out;
}

std::expected<WorkDirCleanup, std::string> WorkDirCleanup::create(const fs::path& temp_root) {
  std::error_code ec;
  // The error code is written only when the system folder is asked for; with a given root it stays
  // clear and the check below passes.
  const fs::path root = temp_root.empty() ? fs::temp_directory_path(ec) : temp_root;
  if (ec) return std::unexpected(fmt::format("创建临时目录: {}", ec.message()));
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(fmt::format("创建临时目录: {}", ec.message()));
  // Owner only, and never a folder that already exists.
  fs::path dir = root / (kWorkDirPrefix + utils::uuid::new_v4());
  // Unlike create_directories, mkdir fails when the name is taken, so the guard never adopts, and
  // later deletes, someone else's folder. Only the root above it may exist already.
  if (::mkdir(dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("创建临时目录: {}", std::error_code(errno, std::generic_category()).message()));
  return WorkDirCleanup(std::move(dir));
}

void WorkDirCleanup::remove_now() noexcept {
  // An empty path marks a guard that was moved from or has already cleaned up; the folder then
  // belongs to another guard or is gone.
  if (path_.empty()) return;
  std::error_code ec;
  // The error is dropped because this runs from the destructor and must not throw; a failed
  // removal does not change the run's result.
  fs::remove_all(path_, ec);
  path_.clear();
}

std::int64_t task_status_of(const Json& answer) {
  const Json data = json_at(answer, "/data");
  if (!data.is_object()) return 0;
  // Presence alone picks the member: an unreadable "task_status" beside a "status" of 4 gives 0,
  // not 4.
  return signed_post::i64_member(data, data.contains("task_status") ? "task_status" : "status").value_or(0);
}

std::expected<Json, std::string> transcribe_xunfei_speed_asr(const XunfeiRun& run) {
  auto credentials = extract_credentials(run.app_key, run.authorization, run.api_secret);
  if (!credentials) return std::unexpected(credentials.error());
  std::string accent = trimmed_or_empty(run.accent);
  if (accent.empty()) accent = kDefaultAccent;
  // Created only after the credentials pass, so a run with missing settings leaves the disk
  // untouched.
  auto work_dir = WorkDirCleanup::create(run.temp_root);
  if (!work_dir) return std::unexpected(work_dir.error());
  auto result = run_in(run, *credentials, accent, *work_dir);
  // A transfer the cancel stopped reports the cancel, not the transport.
  if (!result && run.cancel.cancelled()) return std::unexpected(std::string(cancel_cmd::kCancelled));
  // A result completed before a late cancel is still returned, as only failures are reworded
  // above.
  return result;
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr
