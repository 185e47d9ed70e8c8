#pragma once
// Answers every native file dialog with one path (none: the user cancels) while the object
// lives, and keeps what the last dialog showed.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dialogs.hpp"

namespace kerno::testing {

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::optional<std::filesystem::path> path) : shown_(std::make_shared<Shown>()) {
    platform::dialogs::set_provider(
        {.open = [path, shown = shown_](const platform::dialogs::OpenDialogOptions& o) {
           shown->filters = o.filters;
           return path ? std::vector<std::filesystem::path>{*path} : std::vector<std::filesystem::path>{};
         },
         .save = [path, shown = shown_](const platform::dialogs::SaveDialogOptions& o) {
           shown->filters = o.filters;
           return path;
         }});
  }
  ~ScriptedDialogs() { platform::dialogs::set_provider({}); }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  const std::vector<platform::dialogs::FileFilter>& filters() const { return shown_->filters; }

 private:
  struct Shown {
    std::vector<platform::dialogs::FileFilter> filters;
  };
  std::shared_ptr<Shown> shown_;
};

}  // namespace kerno::testing
