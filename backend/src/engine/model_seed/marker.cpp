/*
 * Decides whether a model pack has already been seeded and records a finished seeding.
 * try_skip_reseed reads the record through parse_marker, compares it with the manifest and then
 * has the ModelScope cache checked; write_seed_marker builds the record with marker_text. Reader
 * and writer share the four key names, so a key changed on one side must change on the other. The
 * marker has to be written after the models are in place, because a matching one makes
 * try_skip_reseed answer with a skip or an error and no longer ask for seeding.
 */
#include "engine/model_seed/marker.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/model_seed/json_fields.hpp"
#include "utils/json.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::model_seed::marker {

namespace fs = std::filesystem;

// The first field that fails ends the parse and its message is returned as it is, so a text with
// two faults reports only the earlier one.
std::expected<SeedMarker, std::string> parse_marker(std::string_view text) {
  auto doc = json_fields::parse_object(text, "SeedMarker");
  if (!doc) return std::unexpected(doc.error());
  SeedMarker marker;
  auto bundle = json_fields::required<std::string>(*doc, "bundle_id");
  if (!bundle) return std::unexpected(bundle.error());
  marker.bundle_id = std::move(*bundle);
  // Two levels of absence meet here: the outer expected holds a failed read, the inner optional a
  // version that is not there.
  auto kerno_version = json_fields::field_or<std::optional<std::string>>(*doc, "kerno_version", std::nullopt);
  if (!kerno_version) return std::unexpected(kerno_version.error());
  marker.kerno_version = std::move(*kerno_version);
  auto version = json_fields::required<std::uint32_t>(*doc, "pack_version");
  if (!version) return std::unexpected(version.error());
  marker.pack_version = *version;
  auto seeded_at = json_fields::required<std::string>(*doc, "seeded_at");
  if (!seeded_at) return std::unexpected(seeded_at.error());
  marker.seeded_at = std::move(*seeded_at);
  return marker;
}

std::string marker_text(const SeedMarker& marker) {
  SortedJson doc = SortedJson::object();
  doc["bundle_id"] = marker.bundle_id;
  // An absent version is written as null and not left out, so the file has the same four keys each
  // time.
  doc["kerno_version"] = marker.kerno_version ? SortedJson(*marker.kerno_version) : SortedJson(nullptr);
  doc["pack_version"] = marker.pack_version;
  doc["seeded_at"] = marker.seeded_at;
  return doc.dump(2);
}

std::expected<std::optional<BundledAsrModelsSeedResult>, std::string> try_skip_reseed(
    const fs::path& models_root, const fs::path& modelscope_cache, const manifest::BundledAsrModelsManifest& manifest,
    const std::vector<manifest::ResolvedBundledAsrModelSpec>& models) {
  const fs::path path = models_root / kMarkerFileName;
  std::error_code ec;
  // No regular file here means that nothing was seeded yet. A marker that exists but cannot be
  // read or parsed is an error instead, so a damaged one is not taken for a first run.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto text = utils::whole_file::read_file(path);
  if (!text) return std::unexpected(fmt::format("读取 seed marker 失败: {}", text.error()));
  auto marker = parse_marker(*text);
  if (!marker) return std::unexpected(fmt::format("seed marker 格式无效: {}", marker.error()));
  // Both values must match: a marker of pack version 1 does not cover a manifest of version 2.
  // kerno_version is not compared, so a new application version with the same pack does not cause
  // a new seeding.
  if (marker->pack_version != manifest.pack_version || marker->bundle_id != manifest.bundle_id) return std::nullopt;
  // The marker alone is no proof, since cached files can vanish after it was written.
  auto cached = manifest::validate_manifest_models_cached(modelscope_cache, models);
  if (!cached) return std::unexpected(cached.error());
  return BundledAsrModelsSeedResult{.status = "skipped_reseed",
                                    .imported_bytes = 0,
                                    .models_root = utils::text::path_text(models_root),
                                    .modelscope_cache = utils::text::path_text(modelscope_cache),
                                    .pack_version = manifest.pack_version,
                                    .bundle_id = manifest.bundle_id,
                                    .seeded_at = marker->seeded_at,
                                    .skipped_reseed = true};
}

std::expected<std::string, std::string> write_seed_marker(const fs::path& models_root,
                                                          const manifest::BundledAsrModelsManifest& manifest) {
  // The time is read once into the marker and returned from there; a second clock reading could
  // differ from the stored one.
  const SeedMarker marker{.bundle_id = manifest.bundle_id,
                          .kerno_version = manifest.kerno_version,
                          .pack_version = manifest.pack_version,
                          .seeded_at = utils::text::local_rfc3339_now()};
  if (auto w = utils::whole_file::replace_file(models_root / kMarkerFileName, marker_text(marker)); !w)
    return std::unexpected(fmt::format("写入 seed marker 失败: {}", w.error()));
  return marker.seeded_at;
}

}  // namespace kerno::engine::model_seed::marker
