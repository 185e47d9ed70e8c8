#include "platform/dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace kerno::platform::dialogs {

namespace {
std::mutex g_mutex;
DialogProvider g_provider;

// Tests of the headless modes answer dialogs with the lines of the file this variable names,
// read afresh for every dialog: each line one chosen path, an empty or missing file a cancel.
constexpr const char* kTestAnswerFileEnv = "KERNO_TEST_DIALOG_ANSWER_FILE";

std::optional<std::vector<std::filesystem::path>> test_answer() {
  const char* file = std::getenv(kTestAnswerFileEnv);
  if (!file || !*file) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.emplace_back(line);
  return paths;
}
}  // namespace

void set_provider(DialogProvider provider) {
  std::lock_guard lock(g_mutex);
  g_provider = std::move(provider);
}

std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options) {
  if (auto answer = test_answer()) return *answer;
  decltype(g_provider.open) open;
  {
    std::lock_guard lock(g_mutex);
    open = g_provider.open;
  }
  return open ? open(options) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options) {
  if (auto answer = test_answer()) {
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
