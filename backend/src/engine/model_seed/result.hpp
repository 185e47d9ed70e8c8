#pragma once
// The seeding command's answer and the local time stamp it carries.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/json.hpp"

namespace kerno::engine::model_seed {

struct BundledAsrModelsSeedResult {
  std::string status;  // "seeded", "skipped_reseed" or "skipped_no_bundle"
  std::uint64_t imported_bytes = 0;
  std::string models_root;
  std::string modelscope_cache;
  std::uint32_t pack_version = 0;
  std::string bundle_id;
  std::string seeded_at;
  bool skipped_reseed = false;
};
void to_json(Json& j, const BundledAsrModelsSeedResult& r);

}  // namespace kerno::engine::model_seed
