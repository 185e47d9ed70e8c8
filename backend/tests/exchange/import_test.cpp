/*
 * Exercises the project bundle code end to end: exporting a project to a zip, importing it into
 * another library, and refusing archives that break a rule. The export and round-trip tests start
 * from one source project built on disk and in the database, while most import tests build a zip
 * entry by entry with craft_zip and feed it to the import. A refusal is checked twice, first by
 * error code and often message text, then by looking for rows, folders or changed bytes left in
 * the library. Later tests pass in a write budget or probe object to pin down limits on written
 * bytes and on time spent measuring media. The last group calls the archive functions directly,
 * without a library.
 */
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/peaks/file_set.hpp"
#include "exchange/bundle_fixture.hpp"
#include "exchange/project_bundle/archive.hpp"
#include "exchange/project_bundle/export.hpp"
#include "exchange/project_bundle/import.hpp"
#include "storage/queries.hpp"
#include "support/scoped_env.hpp"
#include "support/wav_fixture.hpp"
#include "utils/whole_file.hpp"

namespace fs = std::filesystem;
namespace pb = kerno::exchange::project_bundle;
namespace whole_file = kerno::utils::whole_file;
using kerno::Json;
using kerno::base::command_error::CommandError;
using kerno::storage::types::SegmentDto;
using kerno::testing::Library;
using kerno::testing::TempDir;
using namespace kerno::testing::bundles;

namespace {

// A project of two files with media; the first has peak levels 0 and 2 and metadata.
struct SourceProject {
  Library lib;
  std::string project;
  std::string first;   // "b.wav", older
  std::string second;  // "a.MP3"
  // The two media are generated with different arguments and the round trip compares each with its
  // own copy, so they must stay distinct for a swap to be noticed.
  std::string first_audio = patterned(40000, 1);
  std::string second_audio = patterned(30000, 2);

  // Builds the rows first and the files on disk after them, because the media paths and the peak
  // names need the ids that the library hands out.
  SourceProject() {
    project = lib.project("访谈");
    // The padded narrator and the blank location are there for the export test, which expects the
    // first to be trimmed and the second to be missing from the manifest.
    lib.sql("UPDATE projects SET narrator = '  张三 ', location = '  ', created_at_ms = 11, updated_at_ms = 12 "
            "WHERE id = ?1",
            project);
    first = lib.file(project, "b.wav", "wav");
    second = lib.file(project, "a.MP3", "MP3");
    // The creation times put "b.wav" before "a.MP3", the reverse of their names, so an export
    // sorted by name would fail the entry order check. Only this file gets a duration, so both the
    // present and the omitted duration_sec are covered.
    lib.sql("UPDATE files SET created_at_ms = 10, duration_sec = 12.5 WHERE id = ?1", first);
    lib.sql("UPDATE files SET created_at_ms = 20 WHERE id = ?1", second);
    kerno::testing::write_file(lib.root() / lib.audio_path(first), first_audio);
    kerno::testing::write_file(lib.root() / lib.audio_path(second), second_audio);
    // Level 1 is left out on purpose: the gap has to survive export and import, and the second
    // file has no peaks at all.
    const fs::path peaks = lib.project_dir(project) / "peaks";
    kerno::testing::write_file(peaks / (first + "_L0.dat"), patterned(500, 3));
    kerno::testing::write_file(peaks / (first + "_L2.dat"), patterned(300, 4));
    // The file id appears twice, so an import that replaces only the first occurrence is caught.
    kerno::testing::write_file(peaks / (first + ".meta.json"), "{\"file_id\":\"" + first + "\",\"src\":\"" + first + "\"}");
    lib.segments(first, {"一", "二"});
    lib.segments(second, {"三"});
    // The two history rows have rising times and different kinds, which lets the tests check their
    // order as well as their content.
    lib.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, 100, 'save', '{\"n\":1}')", project);
    lib.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, 200, 'restore', '{\"n\":2}')", project);
    lib.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES ('量子', 'liangzi', 1)");
  }

  // The editor's unsaved segments of the second file.
  std::vector<SegmentDto> editor_segments() const {
    SegmentDto s;
    s.idx = 0;
    s.start_sec = 0;
    s.end_sec = 1;
    // Differs from the stored "三", so a test can tell whether the export took the editor's
    // segments or the database's.
    s.text = "改";
    return {s};
  }

  // Names the second file as the one the editor segments belong to and asks for the lexicon. A
  // failed export is recorded without stopping, and the path is returned either way.
  fs::path export_to(const fs::path& target) {
    auto written = pb::export_project_bundle_to_path(lib.state(), project, second, target, editor_segments(), true);
    EXPECT_TRUE(written) << (written ? "" : written.error().message());
    return target;
  }
};

std::string entry_text(const fs::path& zip, const std::string& name) {
  auto archive = pb::BundleArchive::open(zip);
  EXPECT_TRUE(archive);
  auto bytes = pb::read_zip_bytes(*archive, name);
  // An entry that cannot be read is recorded as a failure and comes back as an empty text.
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : "";
}

// Gives the first occurrence of the needle. A missing one must fail here, since npos is the
// largest value and would satisfy an EXPECT_LT as its right-hand side.
std::size_t position(const std::string& text, const std::string& needle) {
  auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return at;
}

int count_projects(Library& lib) { return std::stoi(lib.one("SELECT COUNT(*) FROM projects")); }

// A folder that does not exist counts as empty, because a refused import may stop before it
// creates one. With the error_code overloads a filesystem error does not throw, and a folder that
// cannot be read counts as not empty.
bool folder_empty(const fs::path& dir) {
  std::error_code ec;
  return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

// A bundle of twenty files without durations or segments, each with `medium` as its own entry,
// or all naming the one entry "audio/shared.wav".
void twenty_media_zip(const fs::path& zip, const fs::path& medium, bool one_entry) {
  // The manifest and the project document each list the files, joined by original_file_id, so both
  // arrays have to use the same ids.
  Json manifest_files = Json::array(), doc_files = Json::array(), entries = Json::array();
  for (int i = 0; i < 20; ++i) {
    const std::string file_id = "id-" + std::to_string(i);
    const std::string entry = one_entry ? "audio/shared.wav" : "audio/" + file_id + ".wav";
    manifest_files.push_back(
        {{"original_file_id", file_id}, {"name", file_id + ".wav"}, {"file_type", "paired"}, {"audio_entry", entry}});
    doc_files.push_back(
        {{"original_file_id", file_id}, {"name", file_id + ".wav"}, {"file_type", "paired"}, {"segments", Json::array()}});
    // With one_entry the medium is packed in the first round only, so twenty file records point at
    // a single zip entry instead of at twenty copies.
    if (!one_entry || i == 0) entries.push_back({{"name", entry}, {"file", medium.string()}});
  }
  // Only the files array of each template is replaced; its other fields stay as the fixture made
  // them.
  Json manifest = manifest_v2("x");
  manifest["files"] = manifest_files;
  Json doc = document_v2("x");
  doc["files"] = doc_files;
  entries.push_back({{"name", "manifest.json"}, {"text", manifest.dump()}});
  entries.push_back({{"name", "project.json"}, {"text", doc.dump()}});
  craft_zip(zip, entries);
}

}  // namespace

// Fixed times, modes and order keep those parts of the archive independent of when and where it
// was exported.
TEST(ProjectBundleExport, EntriesComeInOrderWithFixedTimesModesAndRecordKeyOrder) {
  SourceProject src;
  TempDir out;
  const fs::path zip = src.export_to(out.path() / "out.zip");
  // The temporary name beside the target must be gone once the export has succeeded.
  EXPECT_FALSE(fs::exists(out.path() / "out.zip.part"));

  const auto names = lines_of(kerno::testing::run_process({"/usr/bin/zipinfo", "-1", zip.string()}).out);
  const std::string a = src.first, b = src.second;
  // Each file contributes its audio and then its peaks, files go by creation time, and the JSON
  // entries come last. The extension is lowered, so "a.MP3" is stored as ".mp3".
  EXPECT_EQ(names, (std::vector<std::string>{"audio/" + a + ".wav", "peaks/" + a + "/" + a + "_L0.dat",
                                             "peaks/" + a + "/" + a + "_L2.dat", "peaks/" + a + "/" + a + ".meta.json",
                                             "audio/" + b + ".mp3", "manifest.json", "project.json", "lexicon.json"}));
  for (const auto& line : lines_of(kerno::testing::run_process({"/usr/bin/zipinfo", zip.string()}).out)) {
    // Header and total lines carry neither compression method, so only entry lines go on to the
    // checks.
    if (line.find(" defN ") == std::string::npos && line.find(" stor ") == std::string::npos) continue;
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    // The start of 1980 is the earliest time a zip's DOS date field can hold.
    EXPECT_NE(line.find("80-Jan-01 00:00"), std::string::npos) << line;
  }

  const std::string manifest = entry_text(zip, "manifest.json");
  // Key order is checked in the raw text, before parsing. The quotes in the needles matter:
  // "project" with its quotes does not match inside "kerno_project_bundle".
  EXPECT_LT(position(manifest, "\"kind\": \"kerno_project_bundle\""), position(manifest, "\"version\": 2"));
  EXPECT_LT(position(manifest, "\"version\": 2"), position(manifest, "\"exported_at_ms\""));
  EXPECT_LT(position(manifest, "\"exported_at_ms\""), position(manifest, "\"project\""));
  EXPECT_LT(position(manifest, "\"project\""), position(manifest, "\"files\""));
  EXPECT_LT(position(manifest, "\"files\""), position(manifest, "\"includes_lexicon\": true"));
  EXPECT_NE(manifest.back(), '\n');
  const Json m = Json::parse(manifest);
  // Compares the whole object, so an extra key fails too: the blank location has to be absent, not
  // empty or null.
  EXPECT_EQ(m["project"], (Json{{"original_id", src.project},
                                {"name", "访谈"},
                                {"created_at_ms", 11},
                                {"updated_at_ms", 12},
                                {"narrator", "张三"}}));
  EXPECT_EQ(m["files"][0]["peaks_dir"], "peaks/" + a);
  // The second file has neither peaks nor a duration, and the keys are expected to be left out for
  // it.
  EXPECT_FALSE(m["files"][1].contains("peaks_dir"));
  EXPECT_EQ(m["files"][0]["duration_sec"], 12.5);
  EXPECT_FALSE(m["files"][1].contains("duration_sec"));
  EXPECT_EQ(m["files"][1]["name"], "a.MP3");

  const Json doc = Json::parse(entry_text(zip, "project.json"));
  // In a version 2 document the segments sit under each file and the top-level array stays empty;
  // the version 1 test further down fills that array instead.
  EXPECT_EQ(doc["segments"], Json::array());
  EXPECT_EQ(doc["files"][0]["segments"][1]["text"], "二");
  EXPECT_EQ(doc["files"][1]["segments"].size(), 1u);
  EXPECT_EQ(doc["files"][1]["segments"][0]["text"], "改");  // the editor's, not the stored "三"
  // The detail travels as a string that holds JSON, not as a nested object, so its text stays
  // exactly as logged.
  EXPECT_EQ(doc["edit_log"][1], (Json{{"at_ms", 200}, {"kind", "restore"}, {"detail", "{\"n\":2}"}}));
  EXPECT_EQ(entry_text(zip, "audio/" + a + ".wav"), src.first_audio);
}

// Three situations share one source project, and the last one deletes a medium, so checks that
// need both media must come before it.
TEST(ProjectBundleExport, RefusesTakenTargetsAndProjectsWithoutAudio) {
  SourceProject src;
  TempDir out;
  const fs::path taken = out.path() / "taken.zip";
  // Known content shows that the refusal left the existing file alone, which the error code by
  // itself would not prove.
  kerno::testing::write_file(taken, "keep");
  auto refused = pb::export_project_bundle_to_path(src.lib.state(), src.project, "", taken, {}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "target_file_exists");
  EXPECT_EQ(kerno::testing::read_file(taken), "keep");

  const std::string bare = src.lib.project("空");
  // The project does have a file, but one without audio, so the refusal comes from having nothing
  // to export and not from an empty project.
  src.lib.file(bare, "notes.txt");
  auto none = pb::export_project_bundle_to_path(src.lib.state(), bare, "", out.path() / "none.zip", {}, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "bundle_no_exportable_audio");
  // The refusal must leave neither the temporary file nor the target behind.
  EXPECT_FALSE(fs::exists(out.path() / "none.zip.part"));
  EXPECT_FALSE(fs::exists(out.path() / "none.zip"));

  // A medium gone from disk leaves its file out; the other still travels.
  fs::remove(src.lib.root() / src.lib.audio_path(src.first));
  const fs::path zip = out.path() / "one.zip";
  ASSERT_TRUE(pb::export_project_bundle_to_path(src.lib.state(), src.project, "", zip, {}, false));
  const Json m = Json::parse(entry_text(zip, "manifest.json"));
  ASSERT_EQ(m["files"].size(), 1u);
  EXPECT_EQ(m["files"][0]["original_file_id"], src.second);
  // The flag and the entry must agree: an import refuses a bundle that promises a lexicon and does
  // not contain it.
  EXPECT_EQ(m["includes_lexicon"], false);
  auto archive = pb::BundleArchive::open(zip);
  EXPECT_FALSE(archive->has_entry("lexicon.json"));
}

TEST(ProjectBundleRoundTrip, AFreshLibraryGetsNewIdsWithTheSameSegmentsMediaPeaksAndHistory) {
  SourceProject src;
  TempDir out;
  const fs::path zip = src.export_to(out.path() / "out.zip");

  // Importing into a second library rules out name clashes with the source and any reuse of rows
  // or files that are already there.
  Library fresh;
  auto detail = pb::import_project_bundle_from_path_with_renames(fresh.state(), zip, {});
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_NE(detail->id, src.project);
  EXPECT_EQ(detail->name, "访谈");
  EXPECT_EQ(detail->created_at_ms, 11);
  EXPECT_EQ(detail->narrator, "张三");
  ASSERT_EQ(detail->files.size(), 2u);
  // Looks files up by name because this test does not depend on their order. The fallback after a
  // recorded failure needs a non-empty list, which the size assertion above guarantees.
  auto by_name = [&](const std::string& name) {
    for (const auto& f : detail->files)
      if (f.name == name) return f;
    ADD_FAILURE() << "no file " << name;
    return detail->files[0];
  };
  const auto first = by_name("b.wav");
  const auto second = by_name("a.MP3");
  EXPECT_NE(first.id, src.first);
  EXPECT_NE(second.id, src.second);

  auto conn = fresh.conn();
  auto d1 = kerno::storage::queries::file_detail_from_conn(*conn, first.id);
  auto d2 = kerno::storage::queries::file_detail_from_conn(*conn, second.id);
  ASSERT_TRUE(d1 && d2);
  ASSERT_EQ(d1->segments.size(), 2u);
  EXPECT_EQ(d1->segments[0].text, "一");
  EXPECT_EQ(d1->segments[1].text, "二");
  ASSERT_EQ(d2->segments.size(), 1u);
  EXPECT_EQ(d2->segments[0].text, "改");
  // The stored path is built from the new project id and the new file id, with the extension in
  // lower case; the original name plays no part in it.
  EXPECT_EQ(*d2->audio_path, "projects/" + detail->id + "/" + second.id + ".mp3");
  EXPECT_EQ(first.duration_sec, 12.5);
  EXPECT_EQ(second.duration_sec, std::nullopt);  // none carried, and its bytes are no audio to probe
  EXPECT_EQ(kerno::testing::read_file(fresh.root() / *d1->audio_path), src.first_audio);
  EXPECT_EQ(kerno::testing::read_file(fresh.root() / *d2->audio_path), src.second_audio);

  const fs::path peaks = fresh.project_dir(detail->id) / "peaks";
  EXPECT_EQ(kerno::testing::read_file(peaks / (first.id + "_L0.dat")), patterned(500, 3));
  EXPECT_EQ(kerno::testing::read_file(peaks / (first.id + "_L2.dat")), patterned(300, 4));
  // The missing level must stay missing and not be filled in or renumbered: levels 0 and 2 remain
  // 0 and 2.
  EXPECT_FALSE(fs::exists(peaks / (first.id + "_L1.dat")));
  // Both occurrences of the old id are replaced by the new one and the rest of the text is
  // unchanged.
  EXPECT_EQ(kerno::testing::read_file(peaks / (first.id + ".meta.json")),
            "{\"file_id\":\"" + first.id + "\",\"src\":\"" + first.id + "\"}");

  // The source history comes in first, in its old order, and the import then adds its own entry.
  // Sorting by row id shows the order of insertion.
  EXPECT_EQ(fresh.one("SELECT group_concat(kind, ',') FROM (SELECT kind FROM edit_log WHERE project_id = '" +
                      detail->id + "' ORDER BY id)"),
            "save,restore,import_project_bundle");
  const Json entry = Json::parse(fresh.one("SELECT detail FROM edit_log WHERE kind = 'import_project_bundle'"));
  EXPECT_EQ(entry["bundle_version"], 2);
  EXPECT_EQ(entry["file_count"], 2);
  // Since the project gets a new id, this log entry is what ties it to its source. The zip is
  // recorded by file name, without its folder.
  EXPECT_EQ(entry["source_project_id"], src.project);
  EXPECT_EQ(entry["source_updated_at_ms"], 12);
  EXPECT_EQ(entry["source_zip"], "out.zip");
  EXPECT_EQ(fresh.one("SELECT aliases FROM glossary_terms WHERE term = '量子'"), "liangzi");
}

// Each case is a bundle with one thing wrong, so the expected code can be put down to that one
// defect.
TEST(ProjectBundleImport, CraftedArchivesAreRefusedAndLeaveTheLibraryAsItWas) {
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  const std::string audio_name = "audio/" + id + ".wav";
  std::string letters;
  // Steps through the alphabet by 7, giving a, h, o, v, c and so on. As 7 and 26 share no factor,
  // every letter turns up before the pattern repeats after 26.
  for (int i = 0; i < 2000; ++i) letters += static_cast<char>('a' + (i * 7) % 26);
  const Json audio = {{"name", audio_name}, {"text", letters}};
  // Appends the extra entry at the end, so the positions of the bundle's own entries, which the
  // patches refer to, do not move.
  auto with_extra = [&](const Json& extra) {
    Json entries = bundle_entries(id, audio);
    entries.push_back(extra);
    return entries;
  };
  // The valid bundle with one JSON entry replaced by `text`, or by 64 MiB and one byte of zeros.
  auto with_json = [&](const std::string& name, const std::optional<std::string>& text) {
    Json entries = bundle_entries(id, audio);
    // Replaces the entry in place and keeps its position. Without a text it becomes 67108865
    // zeros, one byte over the cap of 67108864.
    for (auto& e : entries)
      if (e["name"] == name) e = text ? Json{{"name", name}, {"text", *text}} : Json{{"name", name}, {"zeros", (64 << 20) + 1}};
    return entries;
  };
  // The document's text with `key` holding arrays nested 100,000 deep.
  auto deep_member = [](Json doc, const std::string& key) {
    // Puts a placeholder in the document and swaps its three characters, quotes included, for the
    // brackets in the dumped text, so no value of that depth is ever built or serialised here.
    doc[key] = "@";
    std::string text = doc.dump();
    text.replace(text.find("\"@\""), 3, std::string(100000, '[') + std::string(100000, ']'));
    return text;
  };
  struct Case {
    const char* label;
    Json entries;
    // Overrides for recorded fields of an entry, addressed by its position in entries; an empty
    // array changes nothing.
    Json patch;
    const char* code;
    const char* message;  // a part of the display text
  };
  // The size case declares 4026531840 bytes for each of three entries: two make 8053063680, still
  // under the limit of 10737418240, and the third brings the sum to 12079595520. Entry 3 there is
  // the appended "pad". The bomb case does the opposite, declaring 1000 bytes for data that
  // inflates to 64 MiB, and is expected to fail while the entry is read.
  const Case cases[] = {
      {"parent step inside a name", with_extra({{"name", "a/../b"}, {"text", "x"}}), Json::array(),
       "bundle_unsafe_zip_path", "无法导入：项目包路径不安全。"},
      {"leading slash", with_extra({{"name", "/etc/x"}, {"text", "x"}}), Json::array(), "bundle_unsafe_zip_path", ""},
      {"two dots in a file name", with_extra({{"name", "audio/take..2.wav"}, {"text", "x"}}), Json::array(),
       "bundle_unsafe_zip_path", ""},
      {"declared sizes over 10 GiB", with_extra({{"name", "pad"}, {"zeros", 10}}),
       Json::array({{{"entry", 0}, {"field", "size"}, {"value", 0xF0000000u}},
                    {{"entry", 3}, {"field", "size"}, {"value", 0xF0000000u}},
                    {{"entry", 1}, {"field", "size"}, {"value", 0xF0000000u}}}),
       "bundle_uncompressed_too_large", "（>10737418240 字节）"},
      {"bad CRC", bundle_entries(id, audio), Json::array({{{"entry", 0}, {"field", "crc"}, {"value", 0x1234567}}}),
       "bundle_read_entry", "Invalid checksum"},
      {"bomb: small declared size, huge inflation", bundle_entries(id, {{"name", audio_name}, {"zeros", 64 << 20}}),
       Json::array({{{"entry", 0}, {"field", "size"}, {"value", 1000}}}), "bundle_read_entry", audio_name.c_str()},
      {"lexicon promised but missing", bundle_entries(id, audio, true), Json::array(), "bundle_missing_entry",
       "项目包缺少 lexicon.json: specified file not found in archive"},
      {"a JSON entry past 64 MiB", with_json("project.json", std::nullopt), Json::array(), "bundle_entry_too_large",
       "项目包文件 project.json 过大（>67108864 字节）。"},
      {"deep nesting in the manifest", with_json("manifest.json", deep_member(manifest_v2(id), "project")), Json::array(),
       "bundle_json_parse", "解析项目包文件失败 manifest.json: JSON nesting deeper than 128 levels"},
      {"deep nesting in the project document", with_json("project.json", deep_member(document_v2(id), "files")),
       Json::array(), "bundle_json_parse", "解析项目包文件失败 project.json: JSON nesting deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets its own folder and library, so leftovers of one cannot hide or cause a
    // failure in the next.
    TempDir dir;
    const fs::path zip = dir.path() / "crafted.zip";
    craft_zip(zip, c.entries, c.patch);
    Library lib;
    auto result = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), c.code) << result.error().message();
    // An empty expected message is found at position 0 of any text, so those cases check the code
    // alone.
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
    EXPECT_EQ(count_projects(lib), 0);
    EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "0");
    EXPECT_TRUE(folder_empty(lib.root() / "projects"));
  }
}

// Every file under `root` with its bytes.
std::map<std::string, std::string> library_bytes(const fs::path& root) {
  // Keyed by relative path, so comparing two maps shows added, removed and changed files alike.
  // Empty folders do not appear in it.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = kerno::testing::read_file(e.path());
  return files;
}

TEST(ProjectBundleImport, AnExportWhosePeakMetaIsPastItsCapIsRefusedAndLeavesTheLibraryAsItWas) {
  SourceProject src;
  // A large array of empty arrays: small deflated, costly to parse.
  std::string bloated = "[";
  // Each round adds three bytes and the loop runs limit / 3 + 1 times, which always passes the
  // limit: for a limit of 10 it would run 4 times and add 12 bytes.
  for (std::uint64_t i = 0; i <= kerno::audio::peaks::kPeaksMetaLimit / 3; ++i) bloated += "[],";
  // The final element without a comma keeps the text valid JSON, so size is the only thing wrong
  // with it.
  bloated += "[]]";
  kerno::testing::write_file(src.lib.project_dir(src.project) / "peaks" / (src.first + ".meta.json"), bloated);
  TempDir out;
  // The export is expected to accept the oversized metadata; it is the import that has to apply
  // the cap.
  const fs::path zip = src.export_to(out.path() / "out.zip");

  Library fresh;
  // Taken before the import, as even a new library may already hold files of its own.
  const auto before = library_bytes(fresh.root());
  auto result = pb::import_project_bundle_from_path_with_renames(fresh.state(), zip, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "bundle_entry_too_large") << result.error().message();
  EXPECT_EQ(library_bytes(fresh.root()), before);
}

// Twenty files that name media the probe cannot measure (it holds every probe until its
// deadline): one medium named by every file is refused before anything is written, and
// twenty of them cost one probe, after which the import takes the files without durations.
TEST(ProjectBundleImport, CraftedMediaCostOneProbeAndAMediumNamedTwiceIsRefused) {
  const std::string audio = patterned(5000, 9);
  TempDir dir;
  const fs::path audio_file = dir.path() / "crafted.wav";
  kerno::testing::write_file(audio_file, audio);
  struct Case {
    const char* name;
    bool one_entry;  // every file names "audio/shared.wav"
    const char* code;  // empty: imported
    int probes;
  };
  const Case cases[] = {
      {"one medium named by twenty files", true, "bundle_repeated_audio", 0},
      {"twenty media that cannot be measured", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = dir.path() / (std::string(c.one_entry ? "shared" : "many") + ".zip");
    twenty_media_zip(zip, audio_file, c.one_entry);

    Library lib;
    // Captured by reference in the callback below, so it has to outlive the probes object.
    int probes = 0;
    // Replaces the real measuring with a counter. The empty optional reports a medium that could
    // not be measured, and after the first such answer the import must not ask again, hence one
    // call and not twenty.
    pb::MediumProbes counted([&probes](const kerno::DbState&, const std::string&, const fs::path&,
                                       std::chrono::milliseconds) {
      ++probes;
      return std::optional<double>();
    });
    pb::WriteBudget budget;
    auto result = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget, counted);
    EXPECT_EQ(probes, c.probes);
    // Tests the first character of the code: an empty string marks the case that is expected to
    // import.
    if (*c.code) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code(), c.code);
      EXPECT_EQ(count_projects(lib), 0);
      EXPECT_TRUE(folder_empty(lib.root() / "projects"));
      // A refused import has no value to look at, so the checks below are for the accepted case
      // only.
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->files.size(), 20u);
    // COUNT of a column skips NULL, so "20/0" means twenty different audio paths and not a single
    // duration.
    EXPECT_EQ(lib.one("SELECT COUNT(DISTINCT audio_path) || '/' || COUNT(duration_sec) FROM files"), "20/0");
  }
}

TEST(ProjectBundleImport, WhatAnImportWritesIsCountedAgainstItsBudget) {
  TempDir dir;
  const fs::path zip = dir.path() / "three.zip";
  project_bundle_zip(zip, "p-src", "三个", {{"f1", "一.wav"}, {"f2", "二.wav"}, {"f3", "三.wav"}});  // 6 bytes of audio each
  {
    Library lib;
    // Three media of 6 bytes make 18, so a budget of 17 falls short by one byte, during the last
    // file. By then the earlier ones may already be written, which is why rows and folders are
    // checked as well.
    pb::WriteBudget budget(17);
    auto refused = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "bundle_uncompressed_too_large");
    EXPECT_EQ(refused.error().message(), "无法导入：项目包解压体积过大（>17 字节）。");
    EXPECT_EQ(count_projects(lib), 0);
    EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "0");
    EXPECT_TRUE(folder_empty(lib.root() / "projects"));
  }
  Library lib;
  // Exactly 18 is enough: the limit is inclusive, and the bundle's JSON entries are not charged to
  // it. The budget is a new object because an import draws it down.
  pb::WriteBudget budget(18);
  auto imported = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->files.size(), 3u);
}

// A central directory that understates an entry's size does not shrink what the import counts:
// the bytes it inflates to are taken from the budget as they come.
TEST(ProjectBundleImport, TheBudgetCountsInflatedBytesNotDeclaredSizes) {
  TempDir dir;
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  const fs::path zip = dir.path() / "understated.zip";
  // The declared 100 bytes would fit the budget of 1000 below, while the 200000 real ones do not,
  // so only counting during inflation leads to the refusal.
  craft_zip(zip, bundle_entries(id, {{"name", "audio/" + id + ".wav"}, {"zeros", 200000}}),
            Json::array({{{"entry", 0}, {"field", "size"}, {"value", 100}}}));
  Library lib;
  const auto before = library_bytes(lib.root());
  pb::WriteBudget budget(1000);
  auto refused = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget);
  ASSERT_FALSE(refused);
  // The message quotes the budget's own limit, which shows that the budget stopped the import and
  // not the check on declared sizes.
  EXPECT_EQ(refused.error().message(), "无法导入：项目包解压体积过大（>1000 字节）。");
  EXPECT_EQ(count_projects(lib), 0);
  EXPECT_EQ(library_bytes(lib.root()), before);
}

// One deadline bounds all the probing of an import: a probe held open (test seam) is ended at
// it, and no medium after it is probed, so twenty measurable media are left without durations.
TEST(ProjectBundleImport, ProbingEndsAtOneDeadlineForTheWholeImport) {
  TempDir dir;
  const fs::path held = dir.path() / "held";
  // Has to stay in scope until the import is done, because the hold applies only while the
  // variable is set.
  kerno::testing::ScopedEnv seam({{"KERNO_TEST_HOLD_BUNDLE_PROBE", held.string()}});
  const fs::path wav = dir.path() / "take.wav";
  // A real, measurable WAV, so missing durations can only come from the deadline and not from the
  // medium.
  kerno::testing::write_silent_wav(wav);
  const fs::path zip = dir.path() / "takes.zip";
  twenty_media_zip(zip, wav, false);

  Library lib;
  pb::WriteBudget budget;
  // The 300 ms are for the whole import, not for each medium; twenty separate allowances would add
  // up to 6 seconds.
  pb::MediumProbes probes(std::chrono::milliseconds(300));
  auto result = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget, probes);
  ASSERT_TRUE(result) << result.error().message();
  // Shows that probing did start. Without this check the "20/0" below would also pass if no medium
  // had ever been probed.
  EXPECT_TRUE(fs::exists(held)) << "no probe was held";
  EXPECT_EQ(lib.one("SELECT COUNT(*) || '/' || COUNT(duration_sec) FROM files"), "20/0");
}

TEST(ProjectBundleImport, ManifestKindVersionAndFieldsAreChecked) {
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  // A null value removes the key and any other value sets it, so one helper serves both the
  // missing and the wrong field cases.
  auto manifest_with = [&](const char* key, const Json& value) {
    Json m = manifest_v2(id);
    if (value.is_null()) m.erase(key);
    else m[key] = value;
    return m;
  };
  struct Case {
    Json manifest;
    const char* code;
    const char* message;
  };
  // These cover a wrong kind, an unsupported version, a missing key, a string where an object
  // belongs, an empty file list, and an audio entry outside the "audio/" folder. In the last one
  // the path itself is refused.
  const Case cases[] = {
      {manifest_with("kind", "kerno_library_bundle"), "bundle_unsupported_kind", "不是受支持的 Kerno 项目包"},
      {manifest_with("version", 3), "bundle_unsupported_version", "项目包版本 3 与当前支持版本 2 不匹配"},
      {manifest_with("kind", nullptr), "bundle_json_parse", "解析项目包文件失败 manifest.json: missing field `kind`"},
      {manifest_with("project", "x"), "bundle_json_parse", "expected struct ProjectBundleProjectMeta"},
      {manifest_with("files", Json::array()), "bundle_no_exportable_audio", ""},
      {manifest_with("files", Json::array({{{"original_file_id", id},
                                            {"name", "a.wav"},
                                            {"file_type", "paired"},
                                            {"audio_entry", "other/" + id + ".wav"}}})),
       "bundle_unsafe_audio_path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest.dump());
    TempDir dir;
    const fs::path zip = dir.path() / "b.zip";
    craft_zip(zip, Json::array({{{"name", "audio/" + id + ".wav"}, {"text", "RIFF"}},
                                {{"name", "manifest.json"}, {"text", c.manifest.dump(2)}},
                                {{"name", "project.json"}, {"text", document_v2(id).dump(2)}}}));
    Library lib;
    auto result = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), c.code) << result.error().message();
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
    EXPECT_EQ(count_projects(lib), 0);
  }
}

TEST(ProjectBundleImport, SegmentsAreRenumberedAndCleanedAndATakenNameUndoesTheImport) {
  const std::string id = "legacy-ish";  // not a UUID: its peak metadata stays as written
  Json doc = document_v2(id);
  // The indexes 5, 2, 2 and 9 sort to 2, 2, 5, 9 and become 0 to 3, giving a, b, c, d. The two
  // segments with index 2 keep their written order, which is also the order of their start times.
  // Blank or absent optional fields and padded strings are mixed in to test the cleaning.
  doc["files"][0]["segments"] = Json::array({
      {{"idx", 5}, {"start_sec", 5.0}, {"end_sec", 6.0}, {"text", "c"}, {"text_stage", "  "}},
      {{"idx", 2}, {"start_sec", 2.0}, {"end_sec", 3.0}, {"text", "a"}, {"kind", " "}, {"annotation", "  注 "}},
      {{"idx", 2}, {"start_sec", 3.0}, {"end_sec", 4.0}, {"text", "b"}, {"uid", "  u-1  "}},
      {{"idx", 9}, {"start_sec", 9.0}, {"end_sec", 9.5}, {"text", "d"}, {"frozen", true}},
  });
  Json manifest = manifest_v2(id);
  // A file type other than the one stored: the import is expected to write "paired" regardless.
  manifest["files"][0]["file_type"] = "video";
  manifest["files"][0]["peaks_dir"] = "peaks/" + id;
  TempDir dir;
  const fs::path zip = dir.path() / "s.zip";
  craft_zip(zip, Json::array({{{"name", "audio/" + id + ".wav"}, {"text", "RIFFdata"}},
                              {{"name", "peaks/" + id + "/" + id + ".meta.json"}, {"text", "{\"id\":\"" + id + "\"}"}},
                              {{"name", "manifest.json"}, {"text", manifest.dump(2)}},
                              {{"name", "project.json"}, {"text", doc.dump(2)}}}));
  Library lib;
  auto detail = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {});
  ASSERT_TRUE(detail) << detail.error().message();
  const std::string file_id = detail->files.at(0).id;
  EXPECT_EQ(lib.one("SELECT file_type FROM files WHERE id = '" + file_id + "'"), "paired");
  // IFNULL is needed because joining with NULL gives NULL and group_concat would then drop the
  // whole row. The result shows a blank kind stored as NULL, a blank or missing text_stage as
  // "auto_transcribe", and the annotation trimmed.
  EXPECT_EQ(lib.one("SELECT group_concat(row, ';') FROM (SELECT idx || ':' || text || ':' || text_stage || ':' || "
                    "IFNULL(kind, 'NULL') || ':' || annotation || ':' || frozen AS row FROM segments WHERE file_id = '" +
                    file_id + "' ORDER BY idx)"),
            "0:a:auto_transcribe:NULL:注:0;1:b:auto_transcribe:NULL::0;2:c:auto_transcribe:NULL::0;"
            "3:d:auto_transcribe:NULL::1");
  EXPECT_EQ(lib.one("SELECT uid FROM segments WHERE text = 'b'"), "u-1");
  // The file is still renamed to the new id; only the id inside its text is left alone.
  EXPECT_EQ(kerno::testing::read_file(lib.project_dir(detail->id) / "peaks" / (file_id + ".meta.json")),
            "{\"id\":\"" + id + "\"}");

  // The same bundle again: "a.wav" is taken now, and nothing of the second import stays.
  auto again = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "import_project_bundle");
  EXPECT_EQ(again.error().message(), "导入项目包失败: 文件名「a.wav」仍冲突，请先解决重名后再导入。");
  // The one project and the one folder belong to the first import, so the failed second one must
  // have removed its own without touching them.
  EXPECT_EQ(count_projects(lib), 1);
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(lib.root() / "projects")) ++folders;
  EXPECT_EQ(folders, 1u);

  // The rename is keyed by a pair, "p-src" and the old file name, and supplies the new name. It is
  // the only change from the refused attempt, so it is what settles the clash.
  auto renamed = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {{{"p-src", "a.wav"}, {"a (2).wav"}}});
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->files.at(0).name, "a (2).wav");
}

// The older layout has one audio_file in the manifest and the segments at the top level of the
// document, with no files list in either.
TEST(ProjectBundleImport, AVersionOneBundleNamesItsSingleFileFromTheProject) {
  Json manifest = {{"kind", "kerno_project_bundle"},
                   {"version", 1},
                   {"exported_at_ms", 1},
                   {"project", {{"original_id", "old"}, {"name", " 词 "}, {"created_at_ms", 0}, {"updated_at_ms", 2}}},
                   {"audio_file", "Take.WAV"}};
  Json doc = {{"name", "  "},
              {"created_at_ms", 0},
              {"updated_at_ms", 2},
              {"segments", Json::array({{{"idx", 0}, {"start_sec", 0.0}, {"end_sec", 1.0}, {"text", "旧"}}})},
              {"edit_log", Json::array({{{"at_ms", 1}, {"kind", "save"}, {"detail", "{}"}}})}};
  TempDir dir;
  const fs::path zip = dir.path() / "v1.zip";
  craft_zip(zip, Json::array({{{"name", "audio/Take.WAV"}, {"text", "RIFFv1"}},
                              {{"name", "manifest.json"}, {"text", manifest.dump()}},
                              {{"name", "project.json"}, {"text", doc.dump()}}}));
  Library lib;
  auto detail = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {});
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_EQ(detail->name, "词");
  // The bundle carries 0 as its creation time, and the import has to put a positive time in its
  // place.
  EXPECT_GT(detail->created_at_ms, 0);
  ASSERT_EQ(detail->files.size(), 1u);
  // The project name is trimmed, but the file takes the name as written, spaces included and
  // without an extension.
  EXPECT_EQ(detail->files[0].name, " 词 ");
  EXPECT_EQ(detail->files[0].file_type, "paired");
  EXPECT_TRUE(lib.audio_path(detail->files[0].id).ends_with(".wav"));
  // The bundle's own "save" entry is not carried over from version 1, so the import's entry stands
  // alone.
  EXPECT_EQ(lib.one("SELECT group_concat(kind) FROM edit_log"), "import_project_bundle");
  EXPECT_EQ(Json::parse(lib.one("SELECT detail FROM edit_log"))["bundle_version"], 1);

  // The archive holds no audio at all, so this code also shows that the path is refused before a
  // missing entry is reported.
  manifest["audio_file"] = "sub/Take.WAV";
  craft_zip(dir.path() / "v1b.zip", Json::array({{{"name", "manifest.json"}, {"text", manifest.dump()}},
                                                 {{"name", "project.json"}, {"text", doc.dump()}}}));
  auto unsafe = pb::import_project_bundle_from_path_with_renames(lib.state(), dir.path() / "v1b.zip", {});
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().code(), "bundle_unsafe_audio_path");
}

TEST(BundleArchive, TheScanSkipsDirectoriesAndAllowsExactlyTheLimit) {
  TempDir dir;
  const fs::path zip = dir.path() / "scan.zip";
  // The declared sizes add up to 2 * 4026531840 + 2684354560 = 10737418240, exactly 10 GiB, which
  // must still pass. The real data is 4 bytes each, so the scan goes by the declared sizes. "../"
  // is accepted because it names a directory, and the backslash in the second name is allowed too.
  craft_zip(zip,
            Json::array({{{"name", "../"}, {"text", ""}},
                         {{"name", "x\\y.wav"}, {"zeros", 4}},
                         {{"name", "b"}, {"zeros", 4}},
                         {{"name", "c"}, {"zeros", 4}}}),
            Json::array({{{"entry", 1}, {"field", "size"}, {"value", 4026531840u}},
                         {{"entry", 2}, {"field", "size"}, {"value", 4026531840u}},
                         {{"entry", 3}, {"field", "size"}, {"value", 2684354560u}}}));
  auto archive = pb::BundleArchive::open(zip);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(pb::scan_bundle_entries(*archive));

  auto missing = pb::read_zip_bytes(*archive, "lexicon.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "项目包缺少 lexicon.json: specified file not found in archive");

  // A file that exists but is not a zip gives "bundle_read", while a path that cannot be opened
  // gives "bundle_open"; the two must stay apart.
  kerno::testing::write_file(dir.path() / "plain.zip", "not a zip");
  auto not_zip = pb::BundleArchive::open(dir.path() / "plain.zip");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().code(), "bundle_read");
  auto absent = pb::BundleArchive::open(dir.path() / "absent.zip");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code(), "bundle_open");
}

// The overlap check reads the archive that was opened: a benign file renamed onto the picked path
// after the open does not vouch for the one being read.
TEST(BundleArchive, TheOverlapCheckReadsTheOpenedFileNotWhatThePathNamesLater) {
  TempDir dir;
  const fs::path picked = dir.path() / "picked.zip";
  const Json entries = Json::array({{{"name", "audio/a0.wav"}, {"zeros", 4096}}, {{"name", "manifest.json"}, {"text", "{}"}}});
  // The last argument lists entry 0 a second time under another name, so two names claim the same
  // stored data, which is the overlap to be found.
  craft_zip(picked, entries, Json::array(), Json::array({{{"entry", 0}, {"name", "audio/a1.wav"}}}));
  // Has the same entries without the second name. If the scan opened the path again it would read
  // this file and pass, and the test would fail.
  craft_zip(dir.path() / "benign.zip", entries);
  auto archive = pb::BundleArchive::open(picked);
  ASSERT_TRUE(archive);
  // Replaces what the path names, while the archive opened above still refers to the earlier file.
  fs::rename(dir.path() / "benign.zip", picked);
  auto scanned = pb::scan_bundle_entries(*archive);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().code(), "bundle_overlapping_entries");
}

TEST(BundleArchive, PeekReadsOnlyTheKindString) {
  struct Case {
    const char* manifest;
    const char* kind;  // nullptr: refused
    const char* code;
  };
  // Whitespace after the object is fine, but any other trailing text is a parse error even though
  // the kind could be read. Valid JSON without a string kind, such as a number or an array at the
  // top, counts as an unsupported kind.
  const Case cases[] = {
      {"{\"kind\": \"kerno_library_bundle\"}  \n", "kerno_library_bundle", ""},
      {"{\"kind\": 3}", nullptr, "bundle_unsupported_kind"},
      {"[1, 2]", nullptr, "bundle_unsupported_kind"},
      {"{\"kind\": \"x\"} y", nullptr, "bundle_json_parse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    TempDir dir;
    // The manifest is the only entry, so the peek has to work without a project document or audio.
    craft_zip(dir.path() / "k.zip", Json::array({{{"name", "manifest.json"}, {"text", c.manifest}}}));
    auto kind = pb::peek_exchange_bundle_kind(dir.path() / "k.zip");
    if (c.kind) {
      ASSERT_TRUE(kind);
      EXPECT_EQ(*kind, c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().code(), c.code);
    }
  }
}
