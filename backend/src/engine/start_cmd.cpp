/*
 * Carries out the user's requests to start, restart or build the local engine. Starting and
 * restarting pass straight to the launch code on the blocking pool. The build goes from a folder
 * picker through a check of the folder and one of the script to a bash run, whose captured output
 * becomes either the answer or the error text.
 */
#include "engine/start_cmd.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "platform/dialogs.hpp"
#include "utils/process.hpp"
#include "utils/text.hpp"

namespace kerno::engine::start_cmd {

namespace {

constexpr const char* kRepoPickerTitle = "选择 Kerno 源代码仓库根目录（内含 engine 与 scripts）";

// Only a regular file (not a link) owned by the user running the program is executed.
std::expected<void, std::string> check_script(const std::filesystem::path& script) {
  struct stat st {};
  // lstat examines a link itself, so a link to a regular file fails the S_ISREG test below instead
  // of being followed.
  if (::lstat(script.c_str(), &st) != 0) return std::unexpected(fmt::format("未找到安装脚本：{}", script.string()));
  // The owner must be the effective user: a script owned by root is refused for an ordinary user
  // even if it is readable.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("安装脚本必须是当前用户拥有的普通文件：{}", script.string()));
  return {};
}

}  // namespace

std::expected<void, std::string> try_start_bundled_asr_sidecar(base::AppHandle& app) {
  return base::blocking_task::run_blocking_expected(app, [&app]() -> std::expected<void, std::string> {
    bundled::lifecycle::try_start_bundled(app);
    return {};
  });
}

// Both references are captured by the pooled task, so app and state must outlive it.
std::expected<void, std::string> retry_bundled_asr_sidecar(base::AppHandle& app, const DbState& state) {
  return base::blocking_task::run_blocking_expected(app, [&app, &state] { return bundled::launch::restart_loopback_asr(app, state); });
}

std::expected<std::string, std::string> run_engine_install_script(base::AppHandle& app,
                                                                  const std::filesystem::path& app_data_root,
                                                                  const std::filesystem::path& repo_root) {
  const auto proof = repo_root / kRepoProofFile;
  std::error_code ec;
  // Tested before the script, so a wrongly chosen folder is reported as such and not as a missing
  // script.
  if (!std::filesystem::is_regular_file(proof, ec))
    return std::unexpected(fmt::format("所选目录不是有效的 Kerno 仓库根目录：未找到 {}", proof.string()));
  const auto script = repo_root / kEngineInstallScript;
  if (auto checked = check_script(script); !checked) return std::unexpected(checked.error());

  auto ran = base::blocking_task::run_blocking_expected(app, [&]() -> std::expected<utils::process::Captured, std::string> {
    // bash reads the script as an argument, so the file needs no execute permission.
    auto child = utils::process::Child::spawn({"bash", script.string()}, repo_root);
    if (!child) return std::unexpected(fmt::format("无法执行 bash：{}", child.error()));
    // No deadline: the script runs as long as it needs.
    return child->collect(std::chrono::steady_clock::time_point::max()).value();
  });
  if (!ran) return std::unexpected(ran.error());
  const auto& result = *ran;
  // The script may print arbitrary bytes; both streams are made valid UTF-8 before they go into
  // the answer or the error.
  const std::string out = utils::text::to_valid_utf8(result.out);
  const std::string err = utils::text::to_valid_utf8(result.err);
  if (!result.status.success()) {
    // An exit code exists only after a normal exit: a script ending with 3 shows "3", one ended by
    // a signal shows "None".
    const std::string code = result.status.exited ? std::to_string(result.status.code) : std::string("None");
    return std::unexpected(
        fmt::format("安装脚本失败（退出码 {}）。\n--- stderr ---\n{}\n--- stdout ---\n{}", code, err, out));
  }
  base::desktop_log::append_desktop_log_line(app_data_root, "INFO funasr_deps_install_script_ok");
  return fmt::format("{}\n{}", out, err);
}

std::expected<std::optional<std::string>, std::string> install_funasr_deps_interactive(base::AppHandle& app,
                                                                                       const DbState& state) {
  auto chosen =
      platform::dialogs::show_open({.title = kRepoPickerTitle, .filters = {}, .multiple = false, .directory = true});
  if (chosen.empty()) return std::nullopt;
  // The picker allows a single choice and the empty case has returned above, so front() is the
  // chosen folder.
  auto output = run_engine_install_script(app, state.app_data_root, chosen.front());
  if (!output) return std::unexpected(output.error());
  return std::optional<std::string>(std::move(*output));
}

}  // namespace kerno::engine::start_cmd
