/*
 * Turns the seeding result into the JSON object of the answer, with camelCase keys for the
 * snake_case fields (imported_bytes becomes importedBytes); earlier content of the target is
 * discarded.
 */
#include "engine/model_seed/result.hpp"

#include <ctime>
#include <cstdlib>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::engine::model_seed {

void to_json(Json& j, const BundledAsrModelsSeedResult& r) {
  j = Json::object();
  j["status"] = r.status;
  j["importedBytes"] = r.imported_bytes;
  j["modelsRoot"] = r.models_root;
  j["modelscopeCache"] = r.modelscope_cache;
  j["packVersion"] = r.pack_version;
  j["bundleId"] = r.bundle_id;
  j["seededAt"] = r.seeded_at;
  j["skippedReseed"] = r.skipped_reseed;
}

}  // namespace kerno::engine::model_seed
