/*
 * Swaps the native file dialogs for scripted replies when an environment variable names a reply
 * file. Installation registers an open and a save callback that share one counter, so both kinds
 * of dialog draw from the same list in the order they are asked. An entry that yields no path
 * counts as a cancel.
 */
#include "serve/test_dialog_answers.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "platform/dialogs.hpp"
#include "utils/json_input.hpp"
#include "utils/whole_file.hpp"

namespace kerno::serve::test_dialog_answers {

namespace {

using Paths = std::vector<std::filesystem::path>;

// The next entry of the list as paths; empty (a cancel) when the list has run out.
Paths next_answer(const std::filesystem::path& file, std::atomic<std::size_t>& taken) {
  // The position is used up before the file is read, so a dialog that finds no entry still
  // advances it. With a one-entry list the second dialog takes index 1 and cancels, and the third
  // looks at index 2.
  const std::size_t index = taken++;
  auto text = utils::whole_file::read_file(file);
  if (!text) return {};
  auto list = utils::json_input::parse(*text);
  if (!list || !list->is_array() || index >= list->size()) return {};
  const Json& entry = (*list)[index];
  Paths paths;
  if (entry.is_string()) paths.emplace_back(entry.get<std::string>());
  if (entry.is_array())
    for (const auto& item : entry)
      if (item.is_string()) paths.emplace_back(item.get<std::string>());
  return paths;
}

}  // namespace

void install_from_env() {
  const char* file = std::getenv("KERNO_TEST_DIALOG_ANSWERS");
  if (file == nullptr || *file == '\0') return;
  std::cerr << "file dialogs answered from " << file << std::endl;
  // Both callbacks outlive this function and hold the counter by shared ownership.
  auto taken = std::make_shared<std::atomic<std::size_t>>(0);
  const std::filesystem::path path(file);
  platform::dialogs::set_provider({
      .open = [path, taken](const platform::dialogs::OpenDialogOptions&) { return next_answer(path, *taken); },
      .save =
          [path, taken](const platform::dialogs::SaveDialogOptions&) -> std::optional<std::filesystem::path> {
        auto paths = next_answer(path, *taken);
        // A save has one target, so a list entry contributes its first path only.
        if (paths.empty()) return std::nullopt;
        return paths.front();
      },
  });
}

}  // namespace kerno::serve::test_dialog_answers
