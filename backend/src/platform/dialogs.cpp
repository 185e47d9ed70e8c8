#include "platform/dialogs.hpp"

#include <mutex>

namespace kerno::platform::dialogs {

namespace {
std::mutex g_mutex;
DialogProvider g_provider;
}  // namespace

void set_provider(DialogProvider provider) {
  std::lock_guard lock(g_mutex);
  g_provider = std::move(provider);
}

std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options) {
  decltype(g_provider.open) open;
  {
    std::lock_guard lock(g_mutex);
    open = g_provider.open;
  }
  return open ? open(options) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options) {
  decltype(g_provider.save) save;
  {
    std::lock_guard lock(g_mutex);
    save = g_provider.save;
  }
  return save ? save(options) : std::nullopt;
}

}  // namespace kerno::platform::dialogs
