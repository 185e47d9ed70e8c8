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

std::string path_text(const std::filesystem::path& path) { return kerno::utils::text::to_valid_utf8(path.native()); }

std::string local_rfc3339(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  ::localtime_r(&t, &local);
  std::string fraction;
  if (nanos % 1'000'000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  const long offset = local.tm_gmtoff;
  const long abs_offset = std::labs(offset);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction, offset < 0 ? '-' : '+',
                     abs_offset / 3600, (abs_offset % 3600) / 60);
}

std::string local_rfc3339_now() { return local_rfc3339(std::chrono::system_clock::now()); }

}  // namespace kerno::engine::model_seed
