/*
 * Reports the size and location of the speech model cache and empties it on request, sparing a
 * verification manifest that lies inside. Both commands derive the same root from the app data
 * directory and create it if needed. Clearing takes the seed lock, resolves the manifest to a
 * canonical path, deletes around it and ends with a fresh inspection, so its answer shows the
 * state afterwards.
 */
#include "engine/model_cache_cmd.hpp"

#include <cstdlib>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/path_scope.hpp"
#include "engine/model_seed.hpp"
#include "utils/text.hpp"

namespace kerno::engine::model_cache_cmd {

namespace fs = std::filesystem;
using utils::text::path_text;

namespace {

std::optional<fs::path> canonical_of(const fs::path& p) {
  std::error_code ec;
  // canonical needs an existing path, so a missing file or a dangling link gives none.
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

std::expected<void, std::string> create_models_root(const fs::path& models_root) {
  std::error_code ec;
  // A directory that already exists is not an error here, so repeated calls do no harm.
  fs::create_directories(models_root, ec);
  if (ec) return std::unexpected(fmt::format("创建模型缓存目录失败: {}", ec.message()));
  return {};
}

}  // namespace

void to_json(Json& j, const AsrModelCacheInfo& info) {
  j = Json::object();
  j["models_root"] = info.models_root;
  j["modelscope_cache"] = info.modelscope_cache;
  j["huggingface_cache"] = info.huggingface_cache;
  j["exists"] = info.exists;
  j["total_bytes"] = info.total_bytes;
  j["manifest_path"] = info.manifest_path ? Json(*info.manifest_path) : Json(nullptr);
  j["manifest_exists"] = info.manifest_exists;
}

std::optional<std::string> manifest_raw_from_env() {
  auto value = utils::text::trimmed_env("KERNO_MODEL_VERIFY_MANIFEST");
  // A value that is not valid UTF-8 is treated as if the variable were unset.
  if (!value || utils::text::to_valid_utf8(*value) != *value) return std::nullopt;
  return value;
}

std::optional<fs::path> verify_manifest_path(const fs::path& models_root) {
  auto raw = manifest_raw_from_env();
  if (!raw) return std::nullopt;
  const fs::path p(*raw);
  // A relative value is taken from the cache root, not the working directory: "verify.json" means
  // models_root/verify.json.
  return p.is_absolute() ? p : models_root / p;
}

std::expected<std::uint64_t, std::error_code> dir_size_bytes(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // An entry that vanished or cannot be examined counts as zero bytes instead of failing the whole
  // sum.
  if (ec) return 0;
  // The status of the link itself is used, so symbolic links add nothing and a link back to a
  // parent cannot cause endless recursion.
  const auto own = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec);
  if (fs::is_regular_file(own)) {
    auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(ec);
    return size;
  }
  if (!fs::is_directory(own)) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  if (ec) return std::unexpected(ec);
  // A failing increment turns the iterator into the end iterator, so the loop just stops; the
  // check of ec after it tells an error from a finished listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto sub = dir_size_bytes(it->path());
    if (!sub) return sub;
    // The sum stops at the maximum instead of wrapping. With a limit of 100, a total of 90 and a
    // new 20, the test 20 > 10 holds and the result is 100.
    total = *sub > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + *sub;
  }
  if (ec) return std::unexpected(ec);
  return total;
}

std::expected<AsrModelCacheInfo, std::string> inspect_asr_model_cache(const fs::path& app_data_root) {
  const fs::path models_root = model_seed::models_root_for(app_data_root);
  if (auto created = create_models_root(models_root); !created) return std::unexpected(created.error());
  const auto manifest = verify_manifest_path(models_root);
  auto size = dir_size_bytes(models_root);
  if (!size) return std::unexpected(fmt::format("读取模型缓存占用失败: {}", size.error().message()));
  std::error_code ec;
  AsrModelCacheInfo info{.models_root = path_text(models_root),
                         .modelscope_cache = path_text(models_root / "modelscope"),
                         .huggingface_cache = path_text(models_root / "huggingface"),
                         .exists = fs::exists(models_root, ec),
                         .total_bytes = *size,
                         .manifest_path = std::nullopt,
                         .manifest_exists = false};
  if (manifest) {
    info.manifest_exists = fs::is_regular_file(*manifest, ec);
    // A manifest that does not exist has no canonical form, so the configured path is shown as it
    // is.
    info.manifest_path = path_text(canonical_of(*manifest).value_or(*manifest));
  }
  return info;
}

// Empties dir but leaves the kept file and the directories leading to it. With kept at
// dir/a/m.json, dir/b goes as a whole, dir/a is entered, its other entries are deleted, and dir/a
// stays because it is not empty. The kept path must be canonical, as entries are compared in that
// form. The first error stops the work, and what was deleted before stays deleted.
std::expected<void, std::string> clear_cache_contents(const fs::path& dir, const std::optional<fs::path>& kept) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const auto canonical = canonical_of(entry);
    const auto own = fs::symlink_status(entry, ec);
    if (ec) return std::unexpected(ec.message());
    // A link to a directory lands in this branch, so only the link is removed and its target is
    // left alone.
    if (!fs::is_directory(own)) {
      // The comparison is on resolved paths, so a link that points to the kept file stays too.
      if (kept && canonical && *kept == *canonical) continue;
      fs::remove(entry, ec);
      if (ec) return std::unexpected(fmt::format("删除缓存文件失败（{}）: {}", entry.string(), ec.message()));
      continue;
    }
    // Only a directory that contains the kept file needs the careful descent; the others can go in
    // one step.
    if (!kept || !canonical || !base::path_scope::is_within(*kept, *canonical)) {
      fs::remove_all(entry, ec);
      if (ec) return std::unexpected(fmt::format("删除缓存目录失败（{}）: {}", entry.string(), ec.message()));
      continue;
    }
    if (auto inner = clear_cache_contents(entry, kept); !inner) return inner;
    const bool empty = fs::is_empty(entry, ec);
    if (ec) return std::unexpected(ec.message());
    if (empty) {
      fs::remove(entry, ec);
      if (ec) return std::unexpected(fmt::format("删除空缓存目录失败（{}）: {}", entry.string(), ec.message()));
    }
  }
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<AsrModelCacheInfo, std::string> asr_model_cache_info(const DbState& state) {
  return inspect_asr_model_cache(state.app_data_root);
}

std::expected<AsrModelCacheInfo, std::string> clear_asr_model_cache(const DbState& state) {
  // Held for the whole clear, so that a seed started meanwhile is refused.
  std::unique_lock seed(model_seed::seed_lock(), std::try_to_lock);
  // The lock is tried, not waited for, so the caller gets this message at once while a seed is
  // running.
  if (!seed.owns_lock()) return std::unexpected(std::string("内置语音模型正在准备中，请等待完成后再清除缓存。"));
  const fs::path models_root = model_seed::models_root_for(state.app_data_root);
  if (auto created = create_models_root(models_root); !created) return std::unexpected(created.error());
  std::optional<fs::path> keep;
  const auto canonical_root = canonical_of(models_root);
  const auto manifest = verify_manifest_path(models_root);
  if (canonical_root && manifest) {
    auto canonical_manifest = canonical_of(*manifest);
    // Only an existing manifest inside the root needs protection. Both sides are canonical, so
    // links in either path do not spoil the containment test.
    if (canonical_manifest && base::path_scope::is_within(*canonical_manifest, *canonical_root)) keep = canonical_manifest;
  }
  if (auto cleared = clear_cache_contents(models_root, keep); !cleared) return std::unexpected(cleared.error());
  return inspect_asr_model_cache(state.app_data_root);
}

}  // namespace kerno::engine::model_cache_cmd
