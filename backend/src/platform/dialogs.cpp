#include "platform/dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kerno::platform::dialogs {

namespace {
std::mutex g_mutex;
DialogProvider g_provider;

// Tests answer dialogs through a JSON file named by KERNO_TEST_DIALOG_ANSWERS, read at each
// dialog: {"open": [paths] or null, "save": path or null}; a missing key or null cancels.
std::optional<nlohmann::json> test_answers() {
  const char* file = std::getenv("KERNO_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  nlohmann::json answers = nlohmann::json::parse(in, nullptr, false);
  return answers.is_object() ? answers : nlohmann::json::object();
}
}  // namespace

void set_provider(DialogProvider provider) {
  std::lock_guard lock(g_mutex);
  g_provider = std::move(provider);
}

std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options) {
  if (auto answers = test_answers()) {
    std::vector<std::filesystem::path> paths;
    if (auto it = answers->find("open"); it != answers->end() && it->is_array())
      for (const auto& p : *it)
        if (p.is_string()) paths.emplace_back(p.get<std::string>());
    return paths;
  }
  decltype(g_provider.open) open;
  {
    std::lock_guard lock(g_mutex);
    open = g_provider.open;
  }
  return open ? open(options) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options) {
  if (auto answers = test_answers()) {
    if (auto it = answers->find("save"); it != answers->end() && it->is_string())
      return std::filesystem::path(it->get<std::string>());
    return std::nullopt;
  }
  decltype(g_provider.save) save;
  {
    std::lock_guard lock(g_mutex);
    save = g_provider.save;
  }
  return save ? save(options) : std::nullopt;
}

}  // namespace kerno::platform::dialogs
