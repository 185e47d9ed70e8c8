#include "platform/dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kerno::platform::dialogs {

namespace {
std::mutex g_mutex;
DialogProvider g_provider;

// Tests answer dialogs through the JSON file named by KERNO_TEST_DIALOG_ANSWERS, read afresh
// at each dialog. An object answers every dialog alike: {"open": [paths], "save": path}. A list
// answers the dialogs in turn, the n-th dialog with its n-th entry (a path, a list of paths, or
// null). Anything missing, null or past the list's end is a cancel.
std::optional<std::vector<std::filesystem::path>> test_answer(bool save) {
  const char* file = std::getenv("KERNO_TEST_DIALOG_ANSWERS");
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

std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options) {
  if (auto answer = test_answer(false)) return *answer;
  decltype(g_provider.open) open;
  {
    std::lock_guard lock(g_mutex);
    open = g_provider.open;
  }
  return open ? open(options) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options) {
  if (auto answer = test_answer(true)) {
    if (answer->empty()) return std::nullopt;
    return answer->front();
  }
  decltype(g_provider.save) save;
  {
    std::lock_guard lock(g_mutex);
    save = g_provider.save;
  }
  return save ? save(options) : std::nullopt;
}

}  // namespace kerno::platform::dialogs
