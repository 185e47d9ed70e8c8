#pragma once
// Drafts of a file's unsaved segment edits, kept by the page under the data root ("drafts/<file
// id>.json", one JSON object each) so that they outlive the page, the program and the browser's
// origin: a page served on another port, or the window started again, finds them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::storage::unsaved_draft_cmd {

// Largest draft kept, as stored text.
inline constexpr std::uint64_t kMaxDraftBytes = 16ull * 1024 * 1024;

inline constexpr const char* kBadFileId = "无效的文件 ID";
inline constexpr const char* kBadDraft = "草稿必须是对象，且其 fileId 与文件 ID 相同";
inline constexpr const char* kDraftTooLarge = "草稿过大，未保存";

// The draft's file; none for an id that is not a file id (no path is built from it).
std::expected<std::filesystem::path, std::string> draft_path(const std::filesystem::path& app_data_root,
                                                             const std::string& file_id);

// "unsaved_draft_write": replaces the file's draft with `draft` (an object naming the file in
// `fileId`), unless the kept draft was written later (greater `writtenAtMs`): that one stays.
std::expected<Json, std::string> unsaved_draft_write(const DbState& state, const std::string& file_id,
                                                     const Json& draft);

// "unsaved_draft_read": the file's draft, or null when there is none or it cannot be read as one.
std::expected<Json, std::string> unsaved_draft_read(const DbState& state, const std::string& file_id);

// "unsaved_draft_clear": removes the file's draft (none is no failure).
std::expected<Json, std::string> unsaved_draft_clear(const DbState& state, const std::string& file_id);

// "unsaved_draft_latest": the draft with the greatest `writtenAtMs`, or null.
std::expected<Json, std::string> unsaved_draft_latest(const DbState& state);

}  // namespace kerno::storage::unsaved_draft_cmd
