/*
 * Names the part file and resume record of a component's download, reads and writes that record,
 * and decides which leftovers may be continued. The file name comes from the version and the
 * digest, so all sources of one archive share one part file. While bytes arrive, write_resume_meta
 * records what they belong to; before the next download, gc_stale_download_parts_in removes other
 * components' leftovers and ensure_resume_compatible checks the remaining pair.
 */
#include "engine/runtime/install_support/download_resume.hpp"

#include <fmt/format.h>

#include <chrono>

#include "utils/json.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::runtime::install_support::download_resume {

namespace fs = std::filesystem;
using manifest::types::RuntimeComponent;

namespace {

// Makes a version usable as a single path component. Each other character, slashes included,
// becomes one underscore however many bytes it takes: "1.2+cu/8" gives "1.2_cu_8". Different
// versions can therefore share a key, which is why the digest is also in the file name.
std::string version_key(std::string_view version) {
  std::string key;
  std::size_t i = 0;
  while (i < version.size()) {
    auto [c, len] = utils::text::char_at(version, i);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    key += keep ? static_cast<char>(c) : '_';
    i += len;
  }
  return key;
}

std::string normalized_sha256(std::string_view sha256) { return utils::text::ascii_lower(utils::text::trim(sha256)); }

// A clock set before 1970 gives 0, since a negative count would become a huge unsigned number.
std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && utils::text::ascii_lower(a) == utils::text::ascii_lower(b);
}

}  // namespace

fs::path downloads_dir(const fs::path& app_data_root) {
  return app_data_root / "local_runtime" / "asr-sidecar" / "downloads";
}

DownloadPaths artifact_download_paths_in(const fs::path& downloads, const RuntimeComponent& component) {
  // Normalised first, so letter case or blanks in the manifest do not change the file name. A
  // shorter digest is used whole; substr from 0 does not throw.
  const std::string digest_key = normalized_sha256(component.artifact.sha256).substr(0, 16);
  fs::path part = downloads / fmt::format("{}-{}.zip.part", version_key(component.version), digest_key);
  fs::path meta = part;
  // Appends to the full name, giving "x.zip.part.meta.json"; replace_extension would drop ".part".
  meta += ".meta.json";
  return {std::move(part), std::move(meta)};
}

DownloadPaths artifact_download_paths(const fs::path& app_data_root, const RuntimeComponent& component) {
  return artifact_download_paths_in(downloads_dir(app_data_root), component);
}

// The record is filled only after the required fields have been checked. total_bytes may be absent
// or null, meaning the size was unknown, but any other value that is not an unsigned integer
// rejects the record.
std::expected<DownloadResumeMeta, std::string> parse_resume_meta(std::string_view text) {
  auto j = utils::json_input::parse(text);
  if (!j) return std::unexpected(j.error().message);
  if (!j->is_object()) return std::unexpected(std::string("not an object"));
  DownloadResumeMeta record;
  auto version = string_field(*j, "version");
  auto sha256 = string_field(*j, "sha256");
  auto url = string_field(*j, "url");
  auto updated = j->find("updated_at_ms");
  if (!version || !sha256 || !url || updated == j->end() || !updated->is_number_unsigned())
    return std::unexpected(std::string("missing field"));
  record.version = std::move(*version);
  record.sha256 = std::move(*sha256);
  record.url = std::move(*url);
  record.updated_at_ms = updated->get<std::uint64_t>();
  if (auto total = j->find("total_bytes"); total != j->end() && !total->is_null()) {
    if (!total->is_number_unsigned()) return std::unexpected(std::string("total_bytes is not a count"));
    record.total_bytes = total->get<std::uint64_t>();
  }
  return record;
}

std::expected<void, std::string> save_resume_meta(const fs::path& meta, const DownloadResumeMeta& record) {
  std::error_code ec;
  fs::create_directories(meta.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("download_meta_dir_failed: {}", ec.message()));
  Json j = Json::object();
  j["version"] = record.version;
  j["sha256"] = record.sha256;
  j["url"] = record.url;
  j["total_bytes"] = or_null(record.total_bytes);
  j["updated_at_ms"] = record.updated_at_ms;
  std::string text;
  // Encoding can throw, for instance on text that is not valid UTF-8; callers expect a failure
  // code, not an exception.
  try {
    text = j.dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("download_meta_encode_failed: {}", e.what()));
  }
  if (auto written = utils::whole_file::replace_file(meta, text); !written)
    return std::unexpected(fmt::format("download_meta_write_failed: {}", written.error()));
  return {};
}

// Builds a complete new record each time, replacing the previous one. The URL names the latest
// source and plays no part in the compatibility check.
std::expected<void, std::string> write_resume_meta(const fs::path& meta, const RuntimeComponent& component,
                                                   std::string_view url, std::optional<std::uint64_t> total_bytes) {
  return save_resume_meta(meta, {.version = component.version,
                                 .sha256 = normalized_sha256(component.artifact.sha256),
                                 .url = std::string(url),
                                 .total_bytes = total_bytes,
                                 .updated_at_ms = now_ms()});
}

void clear_resume_meta(const fs::path& meta) {
  std::error_code ec;
  fs::remove(meta, ec);
}

// Removes the pair together, so old bytes are not matched with a new record. Errors are ignored,
// and a missing file is not one.
void clear_resume_artifacts(const fs::path& part, const fs::path& meta) {
  std::error_code ec;
  fs::remove(part, ec);
  fs::remove(meta, ec);
}

void ensure_resume_compatible(const fs::path& part, const fs::path& meta, const RuntimeComponent& component) {
  std::error_code ec;
  auto text = utils::whole_file::read_file(meta);
  auto record = text ? parse_resume_meta(*text) : std::unexpected(text.error());
  if (!record) {
    // A part file with no record beside it cannot be tied to a version or digest, so it is not
    // resumed.
    if (fs::is_regular_file(part, ec) && !fs::is_regular_file(meta, ec)) fs::remove(part, ec);
    return;
  }
  const std::string expected_sha = utils::text::trim(component.artifact.sha256);
  // Version and digest decide; the URL is left out on purpose of mirrors, since bytes from one
  // source may be continued from another.
  if (record->version == component.version && same_ignoring_ascii_case(record->sha256, expected_sha)) return;
  clear_resume_artifacts(part, meta);
}

void gc_stale_download_parts_in(const fs::path& downloads, const fs::path& keep_part, const fs::path& keep_meta) {
  std::error_code ec;
  fs::directory_iterator it(downloads, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    // Entries carry the downloads path as prefix, so the kept paths must be built from the same
    // folder value for this comparison to match.
    if (path == keep_part || path == keep_meta) continue;
    const std::string name = path.filename().string();
    if (path.extension() != ".part" && !name.ends_with(".meta.json")) continue;
    // A separate error code keeps a failed removal from ending the scan; that entry stays and the
    // next is tried.
    std::error_code rm;
    fs::remove_all(path, rm);
  }
}

}  // namespace kerno::engine::runtime::install_support::download_resume
