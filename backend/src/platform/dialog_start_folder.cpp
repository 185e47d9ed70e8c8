/*
 * Chooses the folder a file dialog starts in and records the last one used, in one small text file
 * per dialog kind under "prefs" in the data root. resolve tries the recorded folder, then the XDG
 * documents folder, then the home folder; remember writes the record that a later resolve reads. A
 * folder counts only while it is an absolute path to an existing directory, so a stale record
 * falls through to the next choice.
 */
#include "platform/dialog_start_folder.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <glib.h>

#include "utils/whole_file.hpp"

namespace kerno::platform::dialog_start_folder {

namespace fs = std::filesystem;
using dialogs::DialogKind;

namespace {

fs::path pref_file(const fs::path& data_root, DialogKind kind) {
  return data_root / "prefs" / fmt::format("dialog_folder_{}.txt", kind_name(kind));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no folder instead of
  // throwing.
  return !path.empty() && path.is_absolute() && fs::is_directory(path, ec);
}

std::optional<fs::path> remembered(const fs::path& data_root, DialogKind kind) {
  auto text = utils::whole_file::read_file(pref_file(data_root, kind));
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  fs::path folder(*text);
  if (!is_folder(folder)) return std::nullopt;
  return folder;
}

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return g_get_home_dir();
}

// XDG_DOCUMENTS_DIR of "user-dirs.dirs" in the XDG config folder: a quoted path, absolute or
// starting with "$HOME/".
std::optional<fs::path> xdg_documents_folder(const fs::path& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path config_dir = config && *config ? fs::path(config) : home / ".config";
  auto text = utils::whole_file::read_file(config_dir / "user-dirs.dirs");
  if (!text) return std::nullopt;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) return std::nullopt;
    line = line.substr(0, close);
    // Skips the slash as well, since joining an absolute path would replace home: "$HOME/Docs"
    // under /home/u gives /home/u/Docs.
    if (line.starts_with("$HOME/")) return home / std::string(line.substr(6));
    if (line.starts_with("/")) return fs::path(std::string(line));
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// These names become part of the preference file names, so changing one loses the folder
// remembered for that kind.
std::string_view kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::audio_import: return "audio_import";
    case DialogKind::text_import: return "text_import";
    case DialogKind::export_file: return "export";
    case DialogKind::bundle: return "bundle";
    case DialogKind::other: break;
  }
  return "other";
}

fs::path documents_or_home() {
  const fs::path home = home_folder();
  if (auto documents = xdg_documents_folder(home); documents && is_folder(*documents)) return *documents;
  return home;
}

fs::path resolve(const std::optional<fs::path>& data_root, DialogKind kind) {
  if (data_root)
    if (auto folder = remembered(*data_root, kind)) return *folder;
  return documents_or_home();
}

void remember(const fs::path& data_root, DialogKind kind, const fs::path& chosen, bool chosen_is_folder) {
  // A chosen file stands for its folder: /home/u/a.wav records /home/u.
  const fs::path folder = chosen_is_folder ? chosen : chosen.parent_path();
  if (!is_folder(folder)) return;
  std::error_code ec;
  fs::create_directories(data_root / "prefs", ec);
  if (ec) return;
  (void)utils::whole_file::replace_file(pref_file(data_root, kind), fmt::format("{}\n", folder.native()));
}

}  // namespace kerno::platform::dialog_start_folder
