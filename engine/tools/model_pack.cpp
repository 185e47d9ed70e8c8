// Build helper: lays out the shipped model pack (manifest.json + modelscope/) from the
// system PocketSphinx model. Usage: kerno-asr-model-pack SYSTEM_MODEL_DIR PACK_DIR VERSION

#include "model_store.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

// Exits with 2 on wrong usage and 1 when the plan, the copy or the manifest fails.
int main(int argc, char** argv) {
  using namespace kerno::engine;
  if (argc != 4) {
    fmt::print(stderr, "usage: {} SYSTEM_MODEL_DIR PACK_DIR VERSION\n", argv[0]);
    return 2;
  }
  const fs::path system_dir = argv[1];
  const fs::path pack_dir = argv[2];
  // The plan is made before the old pack is removed, so a bad system folder leaves an existing
  // pack as it was.
  auto plan = copy_plan_from_system(system_dir);
  if (!plan) {
    fmt::print(stderr, "model pack: {}\n", plan.error());
    return 1;
  }
  std::error_code ec;
  fs::remove_all(pack_dir, ec);
  const auto targets = cache_dirs_for(pack_dir / "modelscope", kDefaultHubModelId);
  // Only the first candidate folder is filled. An id without a namespace would give an empty list,
  // so front() relies on the default id having one.
  auto copied = copy_model_files(*plan, targets.front(), {});
  if (!copied) {
    fmt::print(stderr, "model pack: {}\n", copied.error());
    return 1;
  }
  const nlohmann::json manifest = {
      {"bundle_id", kBundleId},
      {"kerno_version", argv[3]},
      {"models",
       {{{"hub_id", kDefaultHubModelId},
         {"min_weight_bytes", kMinLanguageModelBytes},
         {"required_files", required_model_files()}}}},
      {"pack_version", 1},
  };
  std::ofstream out(pack_dir / "manifest.json", std::ios::trunc);
  out << manifest.dump(2) << "\n";
  return out ? 0 : 1;
}
