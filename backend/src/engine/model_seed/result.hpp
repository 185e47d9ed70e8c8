#pragma once
// The seeding command's answer and the local time stamp it carries.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/json.hpp"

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

// A path as UTF-8 text, invalid bytes replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Local time as RFC 3339 with a numeric offset (never "Z"); fractional seconds shown
// only as far as they are non-zero (none, 3, 6 or 9 digits).
std::string local_rfc3339(std::chrono::system_clock::time_point when);
std::string local_rfc3339_now();

}  // namespace kerno::engine::model_seed
