/*
 * Lets the user pick text or audio files through the open dialog and returns the paths as valid
 * UTF-8 text. It also passes the front end's log lines on to the desktop log.
 */
#include "platform/picker_cmd.hpp"

#include "base/desktop_log.hpp"
#include "platform/dialogs.hpp"
#include "utils/text.hpp"

namespace kerno::platform::picker_cmd {

namespace {

using dialogs::FileFilter;

const FileFilter kTextFilter{"文本文件", {"txt", "srt"}};
const FileFilter kAudioFilter{"音视频",
                              {"wav", "mp3", "m4a", "aac", "flac", "ogg", "mp4", "webm", "mov", "caf", "aiff"}};

// A cancelled dialog gives an empty list. The kind selects which remembered folder the dialog
// starts in.
std::vector<std::string> pick(const FileFilter& filter, bool multiple, dialogs::DialogKind kind) {
  std::vector<std::string> out;
  for (const auto& p : dialogs::show_open({.filters = {filter}, .multiple = multiple, .kind = kind}))
    out.push_back(utils::text::to_valid_utf8(p.native()));
  return out;
}

// Asks for one file; should several come back, as a preset test answer can give, the first one
// wins.
std::optional<std::string> pick_one(const FileFilter& filter, dialogs::DialogKind kind) {
  auto paths = pick(filter, false, kind);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

}  // namespace

void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message) {
  base::desktop_log::append_desktop_log_line(app_data_root, base::desktop_log::ui_desktop_log_line(level, message));
}

using dialogs::DialogKind;

std::optional<std::string> pick_text_path() { return pick_one(kTextFilter, DialogKind::text_import); }
std::optional<std::string> pick_audio_path() { return pick_one(kAudioFilter, DialogKind::audio_import); }
// Shares its kind with pick_audio_path, so both open in the same remembered folder.
std::vector<std::string> pick_audio_paths() { return pick(kAudioFilter, true, DialogKind::audio_import); }

}  // namespace kerno::platform::picker_cmd
