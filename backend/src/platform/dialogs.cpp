#include "platform/dialogs.hpp"

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/dialog_start_folder.hpp"
#include "utils/test_seams.hpp"

namespace kerno::platform::dialogs {

namespace {
std::mutex g_mutex;
DialogProvider g_provider;
std::optional<std::filesystem::path> g_preferences_root;

std::optional<std::filesystem::path> preferences_root() {
  std::lock_guard lock(g_mutex);
  return g_preferences_root;
}

// Tests learn where each dialog was asked to open: with KERNO_TEST_DIALOG_RECORD set, every
// dialog appends one JSON line {"dialog": "open"|"save", "kind": ..., "folder": ...} to that file.
void record_for_tests(bool save, DialogKind kind, const std::filesystem::path& folder) {
  const char* file = utils::test_seams::env("KERNO_TEST_DIALOG_RECORD");
  if (!file || !*file) return;
  static std::mutex record_mutex;
  std::lock_guard lock(record_mutex);
  std::ofstream out(file, std::ios::app);
  out << nlohmann::json{{"dialog", save ? "save" : "open"},
                        {"kind", dialog_start_folder::kind_name(kind)},
                        {"folder", folder.native()}}
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
      << '\n';
}

// Fills the start folder from the kind, records it for tests, and after a choice keeps its
// folder for the next dialog of that kind.
template <typename Options>
Options with_start_folder(const Options& options, bool save) {
  Options out = options;
  if (!out.start_folder) out.start_folder = dialog_start_folder::resolve(preferences_root(), out.kind);
  record_for_tests(save, out.kind, *out.start_folder);
  return out;
}

void remember_choice(DialogKind kind, const std::vector<std::filesystem::path>& chosen, bool folders) {
  if (chosen.empty()) return;
  if (auto root = preferences_root()) dialog_start_folder::remember(*root, kind, chosen.front(), folders);
}

// Tests answer dialogs through the JSON file named by KERNO_TEST_DIALOG_ANSWERS, read afresh
// at each dialog. An object answers every dialog alike: {"open": [paths], "save": path}. A list
// answers the dialogs in turn, the n-th dialog with its n-th entry (a path, a list of paths, or
// null). Anything missing, null or past the list's end is a cancel.
std::optional<std::vector<std::filesystem::path>> test_answer(bool save) {
  const char* file = utils::test_seams::env("KERNO_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  static std::mutex turn_mutex;
  static std::string turn_file;
  static std::size_t turn = 0;
  std::ifstream in(file);
  const nlohmann::json answers = nlohmann::json::parse(in, nullptr, false);
  nlohmann::json entry;
  if (answers.is_object()) {
    entry = answers.value(save ? "save" : "open", nlohmann::json());
  } else if (answers.is_array()) {
    std::lock_guard lock(turn_mutex);
    if (turn_file != file) {
      turn_file = file;
      turn = 0;
    }
    const std::size_t index = turn++;
    if (index < answers.size()) entry = answers[index];
  }
  std::vector<std::filesystem::path> paths;
  if (entry.is_string()) paths.emplace_back(entry.get<std::string>());
  if (entry.is_array())
    for (const auto& item : entry)
      if (item.is_string()) paths.emplace_back(item.get<std::string>());
  return paths;
}
}  // namespace

void set_provider(DialogProvider provider) {
  std::lock_guard lock(g_mutex);
  g_provider = std::move(provider);
}

void set_preferences_root(std::filesystem::path root) {
  std::lock_guard lock(g_mutex);
  g_preferences_root = std::move(root);
}

std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options) {
  const OpenDialogOptions shown = with_start_folder(options, false);
  std::vector<std::filesystem::path> chosen;
  if (auto answer = test_answer(false)) {
    chosen = std::move(*answer);
  } else {
    decltype(g_provider.open) open;
    {
      std::lock_guard lock(g_mutex);
      open = g_provider.open;
    }
    if (open) chosen = open(shown);
  }
  remember_choice(shown.kind, chosen, shown.directory);
  return chosen;
}

std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options) {
  const SaveDialogOptions shown = with_start_folder(options, true);
  std::optional<std::filesystem::path> chosen;
  if (auto answer = test_answer(true)) {
    if (!answer->empty()) chosen = answer->front();
  } else {
    decltype(g_provider.save) save;
    {
      std::lock_guard lock(g_mutex);
      save = g_provider.save;
    }
    if (save) chosen = save(shown);
  }
  if (chosen) remember_choice(shown.kind, {*chosen}, false);
  return chosen;
}

}  // namespace kerno::platform::dialogs
