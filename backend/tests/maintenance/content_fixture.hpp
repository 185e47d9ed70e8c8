#pragma once
// A library whose every user-written text is a distinct marker word, so that a test can look
// for each word in a diagnostics copy or archive, raw bytes included.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::testing::diagnostic {

inline const std::vector<std::string>& private_words() {
  static const std::vector<std::string> words = {
      "SecretProjectAlpha", "NarratorBeta",     "LocationGamma",   "SecretFileDelta", "RecordingsEpsilon",
      "TranscriptZeta",     "DetailEta",        "AnnotationTheta", "EditLogIota",     "SnapshotKappa",
      "SnapDetailLambda",   "SnapNoteMu",       "WrongNu",         "RightXi",         "GlossaryOmicron",
      "GlossaryNotePi",     "AliasRho",         "ImportSigma",     "DurationTau",     "GlossaryDomainUpsilon",
  };
  return words;
}

inline constexpr const char* kProjectId = "3f2a9c1e-1111-4111-8111-111111111111";
inline constexpr const char* kFileId = "0b7d44aa-2222-4222-8222-222222222222";

// Fills the fixture's database with the words above.
inline void fill_private_content(DbFixture& db) {
  db.add_project(kProjectId, "SecretProjectAlpha");
  db.sql("UPDATE projects SET narrator = 'NarratorBeta', location = 'LocationGamma', subject = '  '");
  db.add_file(kFileId, kProjectId, "SecretFileDelta.wav", "paired", "/srv/RecordingsEpsilon/a.wav");
  db.sql("UPDATE files SET import_source_path = '/srv/ImportSigma.srt'");
  db.sql("INSERT INTO media_durations (file_id, medium_path, medium_size, medium_modified_ns, duration_sec) "
         "VALUES (?1, '/srv/DurationTau.wav', 1, 1, 2.5)",
         kFileId);
  db.sql("INSERT INTO segments (file_id, idx, start_sec, end_sec, text, detail, uid, annotation) VALUES "
         "(?1, 0, 0, 1, 'TranscriptZeta said', 'DetailEta', 'u1', 'AnnotationTheta'), "
         "(?1, 1, 1, 2, '', '  ', 'u2', '')",
         kFileId);
  db.sql("INSERT INTO edit_log (id, project_id, at_ms, kind, detail) VALUES (1, ?1, 10, 'segments_saved', "
         "'{\"text\":\"EditLogIota\",\"uid\":\"u1\"}'), (2, ?1, 20, 'note', '   ')",
         kProjectId);
  db.sql("INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (1, ?1, "
         "'[{\"uid\":\"u1\",\"text\":\"SnapshotKappa \\\"quoted\\\"\",\"detail\":\"SnapDetailLambda\","
         "\"annotation\":\"SnapNoteMu\",\"text_stage\":\"first_proof\"},{\"uid\":\"u2\",\"text\":null}]', 2)",
         kFileId);
  // The first pair already holds what a naive rewrite would give the second.
  db.sql("INSERT INTO correction_memory (id, before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES (1, 'before-2', 'after-2', 1, 0, 1, 1), (2, 'WrongNu', 'RightXi', 3, 1, 1, 2)");
  db.sql("INSERT INTO glossary_terms (id, term, note, aliases, domain, created_at_ms) VALUES "
         "(1, 'TERM-2', '', '', '', 1), (2, 'GlossaryOmicron', 'GlossaryNotePi', 'AliasRho', 'GlossaryDomainUpsilon', 2)");
}

// The sanitised database copies, and what SQLite could leave beside them, in `dir`.
inline std::size_t sanitized_copies_in(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir))
    if (item.path().filename().string().starts_with("kerno-diagnostic-sanitized-")) ++count;
  return count;
}

// Points the temporary folder of this test process at `dir` while it lives.
class TempFolderOverride {
 public:
  explicit TempFolderOverride(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempFolderOverride() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace kerno::testing::diagnostic
