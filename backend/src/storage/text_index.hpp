#pragma once
// The index of segment texts: an FTS5 trigram table that holds no copy of the texts,
// kept current by triggers on `segments`, so every transaction that writes segments
// writes the index too. Each text is indexed with two end marks appended, so every
// character of a text starts one trigram, the last ones included.
#include <string_view>

namespace kerno::storage::text_index {

inline constexpr std::string_view kTable = "segments_fts";
inline constexpr std::string_view kTermsTable = "segments_fts_terms";
inline constexpr std::string_view kInsertTrigger = "segments_fts_insert";
inline constexpr std::string_view kDeleteTrigger = "segments_fts_delete";
inline constexpr std::string_view kUpdateTrigger = "segments_fts_update";

// The end mark (U+0003) as stored, twice.
inline constexpr std::string_view kEndMarks = "\x03\x03";

inline constexpr const char* kDropSql = R"SQL(
DROP TRIGGER IF EXISTS segments_fts_insert;
DROP TRIGGER IF EXISTS segments_fts_delete;
DROP TRIGGER IF EXISTS segments_fts_update;
DROP TABLE IF EXISTS segments_fts_terms;
DROP TABLE IF EXISTS segments_fts;
)SQL";

inline constexpr const char* kCreateSql = R"SQL(
CREATE VIRTUAL TABLE segments_fts USING fts5(text, content='', columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE segments_fts_terms USING fts5vocab(segments_fts, 'row');
CREATE TRIGGER segments_fts_insert AFTER INSERT ON segments BEGIN
  INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text || char(3, 3));
END;
CREATE TRIGGER segments_fts_delete AFTER DELETE ON segments BEGIN
  INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text || char(3, 3));
END;
CREATE TRIGGER segments_fts_update AFTER UPDATE OF text ON segments WHEN old.text IS NOT new.text BEGIN
  INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text || char(3, 3));
  INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text || char(3, 3));
END;
)SQL";

inline constexpr const char* kFillSql =
    "INSERT INTO segments_fts(rowid, text) SELECT id, text || char(3, 3) FROM segments";

}  // namespace kerno::storage::text_index
