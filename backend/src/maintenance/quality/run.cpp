/*
 * Runs the evaluation script of a source checkout against the local engine and returns the report
 * found at the last-report path. quality_run_eval validates the mode and hands the work to a
 * blocking task, where run_eval_batch does it step by step. The engine is probed first, then the
 * existing last report is copied aside, and only then does the script start, since it is given
 * that same path as its output. Afterwards the report is read back, completed with a finish time
 * and exit code where these are absent, and stored again.
 */
#include "maintenance/quality/run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "base/blocking_task.hpp"
#include "engine/local_token.hpp"
#include "engine/source_dev.hpp"
#include "utils/process.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::maintenance::quality {
namespace fs = std::filesystem;
namespace rd = utils::record_decode;
namespace {

// Counts characters, not bytes.
constexpr std::size_t kStdoutQuoteChars = 400;

// Neither field is required: a missing hotwordsMode leaves the struct's default, "manifest".
constexpr rd::Field<QualityRunEvalArgs> kArgsFields[] = {
    {"filterId", nullptr, rd::read_member<&QualityRunEvalArgs::filter_id>, false},
    {"hotwordsMode", nullptr, rd::read_member<&QualityRunEvalArgs::hotwords_mode>, false},
};

// The child's environment: only what an interpreter needs, and the engine's token when one is
// known, so the script can reach the engine's protected routes.
std::vector<std::string> minimal_environment() {
  std::vector<std::string> env;
  // Unset variables are left out, not passed on as empty values.
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR"})
    if (const char* value = std::getenv(name)) env.push_back(fmt::format("{}={}", name, value));
  if (auto token = engine::local_token::resolve_local_token_for_request())
    env.push_back(fmt::format("KERNO_LOCAL_TOKEN={}", *token));
  return env;
}

// A system clock set before 1970 would give a negative count, which is raised to 0.
std::int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

// The latest possible time point, so collect waits as long as the child runs. The health probe
// still ends soon, because curl gets its own limit of 3 seconds.
constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

}  // namespace

std::expected<QualityRunEvalArgs, std::string> QualityRunEvalArgs::from_json(const Json& j) {
  // An explicit null is refused with a type error before the record decoder runs, whereas a
  // missing key goes through to it.
  if (j.is_object() && j.contains("hotwordsMode") && j["hotwordsMode"].is_null())
    return std::unexpected(utils::arg_decode::invalid_type(j["hotwordsMode"], "a string"));
  return rd::decode_record(j, kArgsFields, "QualityRunEvalArgs");
}

Json QualityEvalRunResult::to_json() const {
  return Json{{"report", report.to_json()}, {"hadErrors", had_errors}, {"reportPath", report_path}};
}
// The JSON library finds this overload by argument-dependent lookup, which makes the result
// convertible to Json.
void to_json(Json& j, const QualityEvalRunResult& result) { j = result.to_json(); }

std::expected<QualityEvalRunResult, std::string> run_eval_batch(const fs::path& app_data_root,
                                                                const std::optional<std::string>& filter_id,
                                                                const std::string& hotwords_mode) {
  auto root = engine::source_dev::resolve_kerno_repo_root();
  if (!root)
    return std::unexpected(std::string(
        "评测批量运行需在开发环境中执行（依赖仓库 scripts/eval-run.py）。安装包内请使用「导入评测报告 JSON」。"));
  const fs::path script = *root / "scripts" / "eval-run.py";
  if (!regular_file_at(script)) return std::unexpected(fmt::format("未找到评测脚本: {}", script.string()));

  // The -f option makes curl exit with an error on HTTP status 400 and above, so success means
  // that /health really answered well, not just that the port was open.
  auto probe = utils::process::Child::spawn({"curl", "-sf", "--max-time", "3", fmt::format("{}/health", kEngineBase)});
  if (!probe) return std::unexpected(fmt::format("无法探测 ASR 健康状态: {}", probe.error()));
  auto probed = probe->collect(kNoDeadline);
  if (!probed || !probed->status.success())
    return std::unexpected(
        std::string("本机 ASR（127.0.0.1:8741）未就绪。请在「环境 → 本机 ASR」完成一键准备或重试内置侧车。"));

  const fs::path last = last_report_path(app_data_root);
  // Both copies must precede the script, which is told to write to `last`. With no reports at all
  // nothing is copied; with only a last report it becomes baseline and previous; once a baseline
  // exists, only the previous one is replaced. Copy errors are ignored, so they do not stop the
  // run.
  if (regular_file_at(last) && !regular_file_at(baseline_report_path(app_data_root)))
    (void)copy_report_if_exists(last, baseline_report_path(app_data_root));
  if (regular_file_at(last)) (void)copy_report_if_exists(last, previous_report_path(app_data_root));

  // The checkout's own virtual environment is preferred; python3 by name is the fallback.
  const fs::path venv_python = *root / "services" / "asr" / ".venv" / "bin" / "python";
  std::vector<std::string> argv = {regular_file_at(venv_python) ? venv_python.string() : std::string("python3"),
                                   script.string(), "--output", last.string(), "--asr-base", kEngineBase,
                                   "--hotwords-mode", hotwords_mode};
  if (filter_id) {
    // A filter of blanks only is treated like no filter, so the script never gets an empty
    // --filter-id.
    std::string trimmed = utils::text::trim(*filter_id);
    if (!trimmed.empty()) {
      argv.push_back("--filter-id");
      argv.push_back(trimmed);
    }
  }
  auto child = utils::process::Child::spawn(argv, *root, minimal_environment());
  if (!child) return std::unexpected(fmt::format("启动评测脚本失败: {}", child.error()));
  auto ran = child->collect(kNoDeadline);
  if (!ran) return std::unexpected(std::string("启动评测脚本失败: the script could not be waited for"));
  // Empty when the child did not exit normally, such as when a signal ended it. The message below
  // then shows -1, and no exit code is added to the report.
  const std::optional<int> exit_code = ran->status.exited ? std::optional<int>(ran->status.code) : std::nullopt;

  if (!regular_file_at(last)) {
    // The output is made valid UTF-8 first and then cut by characters, so the cut cannot split
    // one.
    std::string out = utils::text::first_chars(utils::text::to_valid_utf8(ran->out), kStdoutQuoteChars);
    return std::unexpected(fmt::format("评测未生成报告文件。exit={} stderr={} stdout={}", exit_code.value_or(-1),
                                       utils::text::trim(utils::text::to_valid_utf8(ran->err)), out));
  }
  auto report = read_report_file(last);
  if (!report) return std::unexpected(report.error());
  // Values already in the report win; only absent ones are filled in. The report is then written
  // back so that the file and the returned result agree.
  if (!report->finished_at_ms) report->finished_at_ms = now_ms();
  if (!report->exit_code && exit_code) report->exit_code = *exit_code;
  if (auto stored = write_report_file(last, *report); !stored) return std::unexpected(stored.error());

  bool had_errors = false;
  // An empty error string does not count as an error, and neither does a skipped item.
  for (const auto& item : report->items) had_errors = had_errors || (item.error && !item.error->empty());
  return QualityEvalRunResult{std::move(*report), had_errors, utils::text::to_valid_utf8(last.string())};
}

std::expected<QualityEvalRunResult, std::string> quality_run_eval(base::AppHandle& app, const DbState& state,
                                                                  const std::optional<QualityRunEvalArgs>& args) {
  // Without arguments the mode is set to empty instead of the default "manifest", so the check
  // below refuses the call.
  QualityRunEvalArgs given = args.value_or(QualityRunEvalArgs{.hotwords_mode = ""});
  std::string mode = utils::text::trim(given.hotwords_mode);
  if (mode != "manifest" && mode != "on" && mode != "off")
    return std::unexpected(std::string("hotwords_mode 须为 manifest、on 或 off"));
  // The lambda holds its own copies of the root, filter and mode, so the task does not reach into
  // `state`.
  auto ran = base::blocking_task::run_blocking_task(
      app, [root = state.app_data_root, filter = given.filter_id, mode] { return run_eval_batch(root, filter, mode); });
  // There are two layers of result: the outer error means the task itself failed, while the inner
  // value, returned as it is, carries the batch's report or error.
  if (!ran) return std::unexpected(fmt::format("评测任务异常: {}", ran.error()));
  return std::move(*ran);
}

}  // namespace kerno::maintenance::quality
