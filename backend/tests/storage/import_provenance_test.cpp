// Import provenance: display names, extensions, hashes, fingerprints and the backfill.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "storage/bootstrap.hpp"
#include "storage/import_provenance.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::storage::import_provenance {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;
using testing::TempDir;
using testing::write_file;

std::string sha256sum_of(const fs::path& path) {
  auto r = testing::run_process({"/usr/bin/sha256sum", path.string()});
  return r.out.substr(0, 64);
}

void set_mtime_ms(const fs::path& path, std::int64_t ms) {
  timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ImportNames, DisplayNameAndExtension) {
  struct Case {
    std::string path;
    const char* audio_name;
    const char* text_name;
    std::optional<std::string> ext;
  } cases[] = {
      {"/in/Interview.MP3", "Interview", "Interview", "mp3"},
      {"/in/.srt", "未命名音频", "未命名文本", std::nullopt},
      {"/in/  访谈 录音 .m4a", "访谈 录音", "访谈 录音", "m4a"},
      {"/in/a.b.c", "a.b", "a.b", "c"},
      {"/in/name.", "name", "name", std::nullopt},
      {"/in/recording", "recording", "recording", std::nullopt},
      {"/in/Notes.SRT/", "Notes", "Notes", "srt"},
      {"/in/a.tar.Gz/.", "a.tar", "a.tar", "gz"},
      {"/in/bad\xff.wav", "未命名音频", "未命名文本", "wav"},
      {"/in/bad.\xff", "未命名音频", "未命名文本", std::nullopt},
      {"", "未命名音频", "未命名文本", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_file_display_name(c.path, false), c.audio_name) << c.path;
    EXPECT_EQ(import_file_display_name(c.path, true), c.text_name) << c.path;
    EXPECT_EQ(import_file_extension(c.path), c.ext) << c.path;
  }
}

TEST(ImportProvenanceForSrc, RecordsCanonicalPathHashSizeAndTime) {
  TempDir dir;
  fs::path real = dir.path() / "real" / "take.wav";
  write_file(real, std::string(3 * 1024 * 1024 + 17, 'k'));  // spans several hash chunks
  set_mtime_ms(real, 1'700'000'000'123);
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "via");
  std::string through_link = (dir.path() / "via" / "." / "take.wav").string();

  auto p = import_provenance_for_src(through_link);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->source_path, fs::canonical(real).string());
  EXPECT_EQ(p->content_sha256, sha256sum_of(real));
  EXPECT_EQ(p->source_size, 3u * 1024 * 1024 + 17);
  EXPECT_EQ(p->source_modified_ms, 1'700'000'000'123);

  for (std::string bad : {dir.path().string(), (dir.path() / "missing.wav").string()}) {
    auto r = import_provenance_for_src(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "源文件不存在: " + bad);
  }
  EXPECT_EQ(normalize_import_source_path("  /no/such/file.wav \n"), "/no/such/file.wav");
}

types::SegmentDto seg(std::int32_t idx, double start, double end, std::string text) {
  types::SegmentDto s;
  s.idx = idx;
  s.start_sec = start;
  s.end_sec = end;
  s.text = std::move(text);
  return s;
}

TEST(SegmentsFingerprint, HashesIndexTimesAndText) {
  // sha256 of "0|0.000000|1.500000|abc\n---\n"
  const std::string one = "6d5d1cc2ba7403d85110943263c062523a27c91d3476d13f62813ff178edb7b8";
  std::vector<types::SegmentDto> base{seg(0, 0.0, 1.5, "abc")};
  EXPECT_EQ(segments_content_fingerprint(base), one);
  auto other = base;
  other[0].confidence = 0.5;
  other[0].uid = "u";
  other[0].end_sec = 1.50000004;  // same six decimals
  EXPECT_EQ(segments_content_fingerprint(other), one);
  for (auto changed : {seg(0, 0.0, 1.5, "abd"), seg(0, 0.000001, 1.5, "abc"), seg(1, 0.0, 1.5, "abc")})
    EXPECT_NE(segments_content_fingerprint(std::vector{changed}), one);
  EXPECT_EQ(segments_content_fingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SegmentsFingerprint, StoredSegmentsInIdxOrder) {
  DbFixture f;
  f.add_project("p", "P");
  f.add_file("f", "p", "F", "text", std::nullopt);
  f.add_file("empty", "p", "E", "text", std::nullopt);
  f.sql("INSERT INTO segments (file_id, idx, start_sec, end_sec, text, uid) VALUES "
        "('f', 1, 2.0, 3.0, 'b', 'u2'), ('f', 0, 0.0, 1.5, 'abc', 'u1')");
  auto conn = f.conn();
  auto stored = segments_fingerprint_from_db(*conn, "f");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, segments_content_fingerprint(std::vector{seg(0, 0.0, 1.5, "abc"), seg(1, 2.0, 3.0, "b")}));
  auto none = segments_fingerprint_from_db(*conn, "empty");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

struct ProvenanceRow {
  std::string hash, size, modified;
};

ProvenanceRow provenance_of(const fs::path& db, const std::string& id) {
  auto col = [&](const char* c) {
    return testing::query_text(db, fmt::format("SELECT COALESCE({}, 'NULL') FROM files WHERE id = '{}'", c, id));
  };
  return {col("import_content_sha256"), col("import_source_size"), col("import_source_modified_ms")};
}

// Files lacking provenance in every way the pass distinguishes.
struct BackfillLibrary {
  TempDir outside;
  fs::path source = outside.path() / "source.wav";
  fs::path medium_rel = fs::path("projects") / "p" / "a.wav";

  void fill(DbFixture& f) {
    write_file(source, "source-bytes");
    set_mtime_ms(source, 1'600'000'000'001);
    write_file(f.root() / medium_rel, "medium-bytes");
    set_mtime_ms(f.root() / medium_rel, 1'600'000'000'002);
    f.add_project("p", "P");
    // Audio whose source is gone: hash, size and time from the stored medium.
    f.add_file("audio", "p", "A", "paired", medium_rel.string());
    f.sql("UPDATE files SET import_source_path = '/gone/x.wav' WHERE id = 'audio'");
    // Text whose source is gone: its segments' fingerprint, the stored size, time 0.
    f.add_file("text", "p", "T", "text", std::nullopt);
    f.sql("UPDATE files SET import_source_size = 42 WHERE id = 'text'");
    f.sql("INSERT INTO segments (file_id, idx, start_sec, end_sec, text, uid) VALUES ('text', 0, 0, 1.5, 'abc', 'u')");
    // Nothing to learn from: stays as it is.
    f.add_file("bare", "p", "B", "text", std::nullopt);
    // Hash kept; size and time from the source that still exists...
    f.add_file("kept", "p", "K", "paired", medium_rel.string());
    f.sql("UPDATE files SET import_content_sha256 = 'h', import_source_path = ?1 WHERE id = 'kept'", source.string());
    // ...or 0 and 0 when it is gone (the medium is not consulted then).
    f.add_file("kept_gone", "p", "G", "paired", medium_rel.string());
    f.sql("UPDATE files SET import_content_sha256 = 'h', import_source_path = '/gone/y.wav' WHERE id = 'kept_gone'");
    // A relative stored medium resolves under the media roots, never the working directory.
    f.add_file("cwd", "p", "C", "paired", "cwd_only.wav");
    // A medium outside every root is not read.
    f.add_file("outside", "p", "O", "paired", source.string());
  }

  void expect_filled(const fs::path& db, const fs::path& root) const {
    const std::string medium_hash = sha256sum_of(root / medium_rel);
    const std::string text_hash = "6d5d1cc2ba7403d85110943263c062523a27c91d3476d13f62813ff178edb7b8";
    const std::pair<const char*, ProvenanceRow> want[] = {
        {"audio", {medium_hash, "12", "1600000000002"}},
        {"text", {text_hash, "42", "0"}},
        {"bare", {"NULL", "NULL", "NULL"}},
        {"kept", {"h", "12", "1600000000001"}},
        {"kept_gone", {"h", "0", "0"}},
        {"cwd", {"NULL", "NULL", "NULL"}},
        {"outside", {"NULL", "NULL", "NULL"}},
    };
    for (const auto& [id, row] : want) {
      auto got = provenance_of(db, id);
      EXPECT_EQ(got.hash, row.hash) << id;
      EXPECT_EQ(got.size, row.size) << id;
      EXPECT_EQ(got.modified, row.modified) << id;
    }
  }
};

// Runs `fn` with the working directory set to `dir`.
template <class Fn>
void in_directory(const fs::path& dir, Fn fn) {
  fs::path before = fs::current_path();
  fs::current_path(dir);
  fn();
  fs::current_path(before);
}

// Fills a library, runs `pass` from a working directory that holds a decoy of the relative
// stored medium, then checks every row.
void check_backfill(const std::function<void(DbFixture&)>& pass) {
  DbFixture f;
  BackfillLibrary lib;
  lib.fill(f);
  TempDir cwd;
  write_file(cwd.path() / "cwd_only.wav", "in the working directory");
  in_directory(cwd.path(), [&] { pass(f); });
  lib.expect_filled(f.state().db_path, f.root());
}

TEST(ProvenanceBackfill, FillsWhatCanBeLearned) {
  check_backfill([](DbFixture& f) {
    auto conn = f.conn();
    auto r = backfill_files_import_provenance(*conn, f.root());
    EXPECT_TRUE(r.has_value()) << r.error();
  });
}

TEST(ProvenanceBackfill, RunsAtTheNextStart) {
  check_backfill([](DbFixture& f) {
    storage::PoolSettings one;
    one.size = 1;
    auto pool = bootstrap::bootstrap_db_at(f.state().db_path, one);
    ASSERT_TRUE(pool.has_value()) << pool.error();
    // The pass holds the only connection until it has finished.
    auto conn = (*pool)->get();
    ASSERT_TRUE(conn.has_value()) << conn.error();
  });
}

TEST(ProvenanceBackfill, AFailingUpdateEndsThePassAndKeepsEarlierRows) {
  DbFixture f;
  f.add_project("p", "P");
  for (const char* id : {"t1", "t2", "t3"}) {
    f.add_file(id, "p", id, "text", std::nullopt);
    f.sql("INSERT INTO segments (file_id, idx, start_sec, end_sec, text, uid) VALUES (?1, 0, 0, 1, 'x', 'u')",
          std::string(id));
  }
  f.sql("CREATE TRIGGER refuse_t2 BEFORE UPDATE ON files WHEN NEW.id = 't2' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto conn = f.conn();
  auto r = backfill_files_import_provenance(*conn, f.root());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "refused");
  EXPECT_NE(provenance_of(f.state().db_path, "t1").hash, "NULL");
  EXPECT_EQ(provenance_of(f.state().db_path, "t2").hash, "NULL");
  EXPECT_EQ(provenance_of(f.state().db_path, "t3").hash, "NULL");
}

// The pass runs beside the command the program was started for. A command that ended first left it
// hashing while the process tore its libraries down: a crash at exit, after a correct answer.
TEST(ProvenanceBackfill, TheProgramsEndStopsThePassAndWaitsForIt) {
  TempDir home;
  const fs::path wav = home.path() / "take.wav";
  testing::write_silent_wav(wav);
  auto made = testing::invoke(home.path(), "project_create_from_audio",
                              fmt::format(R"({{"name":"采访","srcPath":"{}"}})", wav.string()));
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const fs::path db = testing::data_root_for(home.path()) / "kerno.sqlite3";
  testing::query_text(db, "UPDATE files SET import_content_sha256 = NULL");

  // The pass is held before its first file; only the program's end lets it go.
  const fs::path held = home.path() / "held";
  auto listed = testing::invoke(home.path(), "project_list", "{}", {{"KERNO_TEST_HOLD_PROVENANCE_BACKFILL", held.string()}});
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_TRUE(fs::exists(held)) << "the pass never started";
  EXPECT_NE(listed.err.find("backfill_files_import_provenance: stopped by the program's end"), std::string::npos)
      << "the process ended without waiting for the pass: " << listed.err;
  // What is left waits for a later start.
  EXPECT_EQ(testing::query_text(db, "SELECT COALESCE(import_content_sha256, 'NULL') FROM files"), "NULL");
}

}  // namespace
}  // namespace kerno::storage::import_provenance
