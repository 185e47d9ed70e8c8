#pragma once
// The glossary: terms with aliases, domain, note and hot-word flag, and their commands.
// Every write passes the term and its aliases through the correction guard first.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.hpp"
#include "glossary/hotwords.hpp"
#include "glossary/insert.hpp"
#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::glossary_cmd {

inline constexpr const char* kTermEmpty = "术语不能为空";
inline constexpr const char* kTermExists = "该术语已存在（忽略大小写）";
// Longest term, and longest alias list, domain or note, in characters.
inline constexpr std::size_t kMaxTermChars = 200;
inline constexpr std::size_t kMaxFieldChars = 2000;
inline constexpr const char* kTermTooLong = "术语过长（超过 200 个字符），请缩短后再保存。";
inline constexpr const char* kFieldTooLong = "别名、领域或备注过长（超过 2000 个字符），请缩短后再保存。";
inline constexpr const char* kTermNotFound = "未找到该术语";

// The refusal of a term, or of its aliases, domain or note, past its length limit.
std::optional<std::string> length_refusal(std::string_view term, std::string_view aliases, std::string_view domain,
                                          std::string_view note);
inline constexpr std::size_t kIdChunk = 500;

struct GlossaryTermDto {
  std::int64_t id = 0;
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  bool hotword_enabled = true;
};
void to_json(Json& j, const GlossaryTermDto& t);

struct GlossaryBatchResult {
  std::uint64_t requested = 0;
  std::uint64_t affected = 0;
};
void to_json(Json& j, const GlossaryBatchResult& r);

struct GlossaryImportResult {
  std::uint64_t parsed = 0;
  std::uint64_t added = 0;
  std::uint64_t skipped_dup = 0;
  std::uint64_t skipped_wrong_form = 0;
};
void to_json(Json& j, const GlossaryImportResult& r);

// All rows in one deferred transaction: empty terms are passed over, guard refusals and
// duplicates counted; any other database error rolls everything back and is returned.
std::expected<GlossaryImportResult, std::string> insert_glossary_rows(storage::Connection& conn,
                                                                      const std::vector<insert::GlossaryInsertRow>& rows);

// `prefix (?,?,…) ` over consecutive slices of at most 500 ids, each in autocommit, after
// the leading parameters. The changed rows summed; the first failing slice stops the run.
std::expected<std::uint64_t, std::string> execute_ids_in_chunks(storage::Connection& conn, const std::string& prefix,
                                                                const std::vector<storage::Value>& leading,
                                                                const std::vector<std::int64_t>& ids);

std::expected<std::vector<GlossaryTermDto>, std::string> glossary_list(const DbState& state,
                                                                       std::optional<std::string> search);
std::expected<GlossaryTermDto, std::string> glossary_add(const DbState& state, std::string term,
                                                         std::optional<std::string> aliases,
                                                         std::optional<std::string> domain,
                                                         std::optional<std::string> note,
                                                         std::optional<bool> hotword_enabled);
std::expected<GlossaryTermDto, std::string> glossary_update(const DbState& state, std::int64_t id, std::string term,
                                                            std::optional<std::string> aliases,
                                                            std::optional<std::string> domain,
                                                            std::optional<std::string> note,
                                                            std::optional<bool> hotword_enabled);
std::expected<void, std::string> glossary_delete(const DbState& state, std::int64_t id);
std::expected<GlossaryBatchResult, std::string> glossary_delete_batch(const DbState& state,
                                                                      std::vector<std::int64_t> ids);
std::expected<GlossaryBatchResult, std::string> glossary_set_hotword_batch(const DbState& state,
                                                                           std::vector<std::int64_t> ids,
                                                                           bool enabled);
std::expected<GlossaryImportResult, std::string> glossary_add_batch(const DbState& state,
                                                                    std::vector<std::string> terms,
                                                                    std::optional<bool> hotword_enabled);
std::expected<hotwords::GlossaryHotwordsPreview, std::string> glossary_hotwords_preview(
    const DbState& state);
// Asks for a workbook, table or text file and inserts its rows; none when the dialog is
// cancelled. The file is read before a connection is taken.
std::expected<std::optional<GlossaryImportResult>, std::string> glossary_import_from_file(const DbState& state);
// The same on the blocking pool, so a long import leaves the command thread to other commands.
std::expected<std::optional<GlossaryImportResult>, std::string> glossary_import_from_file_on_pool(base::AppHandle& app,
                                                                                                  const DbState& state);

}  // namespace kerno::glossary::glossary_cmd
