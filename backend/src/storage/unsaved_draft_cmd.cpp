/*
 * Keeps one JSON draft per file id on disk and answers write, read, clear and latest requests on
 * those drafts. A request that takes an id passes through draft_path first, so an id that is not a
 * canonical UUID is turned away before a path exists. Reading back goes through read_draft_at,
 * which turns a file it cannot read, parse or match to its id into "no draft" instead of an error.
 * Writes hold one process-wide lock while they compare and replace; the other requests do not take
 * it.
 */
#include "storage/unsaved_draft_cmd.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "utils/json_input.hpp"
#include "utils/limited_read.hpp"
#include "utils/uuid.hpp"
#include "utils/whole_file.hpp"

namespace kerno::storage::unsaved_draft_cmd {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".json";

fs::path drafts_dir(const fs::path& app_data_root) { return app_data_root / "drafts"; }

// get_ref needs a value that really is a string, so is_string is tested before it.
bool names_file(const Json& draft, const std::string& file_id) {
  if (!draft.is_object()) return false;
  auto it = draft.find("fileId");
  return it != draft.end() && it->is_string() && it->get_ref<const std::string&>() == file_id;
}

// The stored draft, when it is one of this file.
std::optional<Json> read_draft_at(const fs::path& path, const std::string& file_id) {
  auto text = utils::limited_read::read_file_within(path, kMaxDraftBytes);
  if (!text) return std::nullopt;
  auto parsed = utils::json_input::parse(*text, utils::json_input::Repeats::Ignore, utils::json_input::kMaxFileValues);
  if (!parsed || !names_file(*parsed, file_id)) return std::nullopt;
  return std::move(*parsed);
}

// A missing or non-numeric stamp counts as 0, so such a draft gives way to a kept one with a
// positive stamp.
double written_at(const Json& draft) {
  auto it = draft.find("writtenAtMs");
  return it != draft.end() && it->is_number() ? it->get<double>() : 0;
}

// Writes of drafts reach the server in any order (a closed tab's last requests land late): one at a
// time, so that the kept one is compared with before it is replaced.
std::mutex& write_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

std::expected<fs::path, std::string> draft_path(const fs::path& app_data_root, const std::string& file_id) {
  if (!utils::uuid::is_canonical(file_id)) return std::unexpected(std::string(kBadFileId));
  return drafts_dir(app_data_root) / (file_id + std::string(kSuffix));
}

std::expected<Json, std::string> unsaved_draft_write(const DbState& state, const std::string& file_id,
                                                     const Json& draft) {
  auto path = draft_path(state.app_data_root, file_id);
  if (!path) return std::unexpected(path.error());
  if (!names_file(draft, file_id)) return std::unexpected(std::string(kBadDraft));
  std::string text = dump_json(draft);
  // Reading applies the same cap, so a longer text would be stored and then not be found again.
  if (text.size() > kMaxDraftBytes) return std::unexpected(std::string(kDraftTooLarge));
  std::lock_guard lock(write_turn());
  // A draft written before the kept one arrived late: the kept one is newer and stays.
  if (auto kept = read_draft_at(*path, file_id); kept && written_at(*kept) > written_at(draft)) return Json(nullptr);
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("无法创建草稿目录：{}", ec.message()));
  if (auto w = utils::whole_file::replace_private_file(*path, text); !w)
    return std::unexpected(fmt::format("写入草稿失败：{}", w.error()));
  return Json(nullptr);
}

std::expected<Json, std::string> unsaved_draft_read(const DbState& state, const std::string& file_id) {
  auto path = draft_path(state.app_data_root, file_id);
  if (!path) return std::unexpected(path.error());
  return read_draft_at(*path, file_id).value_or(Json(nullptr));
}

std::expected<Json, std::string> unsaved_draft_clear(const DbState& state, const std::string& file_id) {
  auto path = draft_path(state.app_data_root, file_id);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Removing a path that does not exist leaves ec unset, which is why clearing twice succeeds.
  fs::remove(*path, ec);
  if (ec) return std::unexpected(fmt::format("删除草稿失败：{}", ec.message()));
  return Json(nullptr);
}

std::expected<Json, std::string> unsaved_draft_latest(const DbState& state) {
  Json latest(nullptr);
  std::error_code ec;
  // A drafts folder that cannot be opened sets ec at once, the loop does not run and the answer is
  // null. An error while advancing ends the scan with the best draft so far. An error from
  // is_regular_file skips just that entry, since increment sets ec anew.
  for (fs::directory_iterator it(drafts_dir(state.app_data_root), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != kSuffix || !it->is_regular_file(ec)) continue;
    std::string file_id = path.stem().string();
    if (!utils::uuid::is_canonical(file_id)) continue;
    auto draft = read_draft_at(path, file_id);
    // The null test lets a draft with stamp 0 be taken when nothing else was found. On equal
    // stamps the first one met stays, and directory order is unspecified.
    if (draft && (latest.is_null() || written_at(*draft) > written_at(latest))) latest = std::move(*draft);
  }
  return latest;
}

}  // namespace kerno::storage::unsaved_draft_cmd
