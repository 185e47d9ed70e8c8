/*
 * Saves text the front end has prepared to a new file and shows finished exports in the file
 * manager. export_text_file asks for a path, hands the content to write_new_text_file and answers
 * with the path as text. The dialog and the write each go through run_blocking_task, so every step
 * can fail in the task as well as in its own work. Existing files are refused, and nothing is
 * shared between calls.
 */
#include "exchange/export_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/reveal.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::exchange::export_cmd {

using base::command_error::CommandError;


std::expected<void, std::string> reveal_export_in_file_manager(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(fmt::format("文件不存在: {}", path));
  return platform::reveal::reveal_in_file_manager(path);
}

std::expected<void, CommandError> write_new_text_file(const std::filesystem::path& target, std::string_view content) {
  std::error_code ec;
  (void)std::filesystem::status(target, ec);
  // A cleared ec means something is already there. status follows links, so a dangling symlink
  // passes this test and is refused by O_EXCL below.
  if (!ec) return std::unexpected(CommandError::target_file_exists());
  // O_EXCL makes test and creation one step: a file that appears after the status call gives
  // EEXIST and the same answer as above.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) return std::unexpected(CommandError::target_file_exists());
    return std::unexpected(CommandError::write_file(std::error_code(err, std::generic_category()).message()));
  }
  ::close(fd);
  // The reserved empty file is replaced by the complete content in one rename.
  if (auto written = utils::whole_file::replace_file(target, content); !written) {
    ::unlink(target.c_str());
    // The empty placeholder has been unlinked by now, so a retry under the same name is not
    // refused because of it.
    return std::unexpected(CommandError::write_file(written.error()));
  }
  return {};
}

std::expected<std::optional<std::string>, CommandError> export_text_file(base::AppHandle& app,
                                                                         const std::string& default_filename,
                                                                         const std::string& content) {
  auto chosen = base::blocking_task::run_blocking_task(app, [&] {
    return platform::dialogs::show_save({.title = std::nullopt,
                                         .filters = {},
                                         .default_name = default_filename,
                                         .kind = platform::dialogs::DialogKind::export_file});
  });
  if (!chosen) return std::unexpected(CommandError::export_text_file(chosen.error()));
  // An empty optional is a cancelled dialog, which counts as success without a path.
  if (!*chosen) return std::optional<std::string>();
  const std::filesystem::path target = **chosen;
  auto written = base::blocking_task::run_blocking_task(app, [&] { return write_new_text_file(target, content); });
  if (!written) return std::unexpected(CommandError::export_text_file(written.error()));
  // The outer level reports the task, the inner one the write; the inner error passes unchanged,
  // so the caller can still tell target_file_exists apart.
  if (!*written) return std::unexpected(written->error());
  return std::optional<std::string>(utils::text::path_text(target));
}

}  // namespace kerno::exchange::export_cmd
