// Bundle imports through the real dispatcher (`kerno --invoke`) against crafted bundles and an
// ending process: the command's peak memory stays bounded, a refused or signalled import leaves
// the library as it was, and an overwrite cut short by a kill is settled at the next start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "exchange/bundle_fixture.hpp"
#include "kerno_test_paths.hpp"
#include "support/invoke_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::Json;
using namespace kerno::testing::bundles;

// A library of one project with one recording and a glossary term, driven through `--invoke`.
struct ImportingLibrary : kerno::testing::InvokeHome {
  Json project;

  ImportingLibrary() {
    const fs::path wav = home.path() / "take.wav";
    kerno::testing::write_silent_wav(wav);
    project = answer("project_create_from_audio", {{"name", "采访"}, {"srcPath", wav.string()}});
    answer("glossary_add", {{"term", "量子"}, {"aliases", "liangzi"}});
  }

  kerno::testing::ProcessResult run(const std::string& command, const Json& args, const Json& dialog = Json::object()) {
    answer_dialogs(dialog);
    return call_measured(command, args);
  }

  Json answer(const std::string& command, const Json& args, const Json& dialog = Json::object()) {
    auto r = run(command, args, dialog);
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.out << r.err;
    return Json::parse(r.out, nullptr, false);
  }

  // `import_exchange_bundle_apply` started in the background, with the test seam `seam` naming `marker`.
  kerno::testing::SpawnedChild spawn_held_apply(const Json& args, const char* seam, const fs::path& marker) {
    return kerno::testing::spawn_child({KERNO_BINARY, "--invoke", "import_exchange_bundle_apply", args.dump()},
                                       {{"XDG_DATA_HOME", home.path().string()},
                                        {"KERNO_SKIP_BUNDLED_ASR", "1"},
                                        {seam, marker.string()}},
                                       false);
  }

  // The library's rows and media, as text that changes with any of them.
  std::string library() {
    auto rows = kerno::testing::run_process(
        {"/usr/bin/sqlite3", (root / "kerno.sqlite3").string(),
         "SELECT * FROM projects; SELECT * FROM files; SELECT * FROM segments; SELECT * FROM glossary_terms; "
         "SELECT * FROM correction_memory;"});
    std::string media;
    for (const auto& e : fs::recursive_directory_iterator(root / "projects"))
      if (e.is_regular_file()) media += e.path().string() + " " + kerno::testing::read_file(e.path()) + "\n";
    return rows.out + rows.err + media;
  }
};

// Text of `count` empty arrays in one array: two bytes per value.
std::string empty_arrays(std::size_t count) {
  std::string out = "[";
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "[]" : ",[]";
  return out + "]";
}

// What a refused import may cost the command's process: the entry's text and the values
// parsed before the count stops them.
constexpr long kPeakBoundKib = 400 * 1024;

TEST(HostileBundles, JsonEntriesAreBoundedWhileTheyAreParsedAndTheLibraryStays) {
  ImportingLibrary k;
  const std::string before = k.library();
  const std::string arrays = empty_arrays(20u << 20);  // 40 MiB of text
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  Json big_manifest = manifest_v2(id);
  big_manifest["padding"] = std::string(5u << 20, 'p');
  const Json audio = {{"name", "audio/" + id + ".wav"}, {"text", "RIFF"}};
  struct Case {
    const char* name;
    Json entries;
    std::string message;
  };
  const Case cases[] = {
      {"a project document of tiny values",
       Json::array({audio,
                    {{"name", "manifest.json"}, {"text", manifest_v2(id).dump()}},
                    {{"name", "project.json"}, {"text", R"({"name":"x","files":)" + arrays + "}"}}}),
       "解析项目包文件失败 project.json: JSON document holds more than 2000000 values"},
      {"an embedded lexicon of tiny values",
       Json::array({audio,
                    {{"name", "manifest.json"}, {"text", manifest_v2(id, true).dump()}},
                    {{"name", "project.json"}, {"text", document_v2(id).dump()}},
                    {{"name", "lexicon.json"}, {"text", R"({"glossary_terms":)" + arrays + "}"}}}),
       "JSON document holds more than 2000000 values"},
      {"a manifest past its cap",
       Json::array({audio,
                    {{"name", "manifest.json"}, {"text", big_manifest.dump()}},
                    {{"name", "project.json"}, {"text", document_v2(id).dump()}}}),
       "项目包文件 manifest.json 过大（>4194304 字节）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = k.home.path() / "crafted.zip";
    fs::remove(zip);
    craft_zip(zip, c.entries);
    auto r = k.run("import_exchange_bundle_apply", {{"zipPath", zip.string()}, {"resolutions", Json::array()}});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 300) << r.err.substr(0, 300);
    EXPECT_LT(r.peak_resident_kib, kPeakBoundKib);
    EXPECT_EQ(k.library(), before);
  }
}

// A bundle of twenty files, each naming its own medium entry "audio/a<i>.wav".
Json twenty_files_bundle_entries(const Json& first_audio) {
  Json manifest = manifest_v2("x"), doc = document_v2("x");
  manifest["files"] = Json::array();
  doc["files"] = Json::array();
  for (int i = 0; i < 20; ++i) {
    const std::string id = "a" + std::to_string(i);
    manifest["files"].push_back(
        {{"original_file_id", id}, {"name", id + ".wav"}, {"file_type", "paired"}, {"audio_entry", "audio/" + id + ".wav"}});
    doc["files"].push_back({{"original_file_id", id}, {"name", id + ".wav"}, {"file_type", "paired"}, {"segments", Json::array()}});
  }
  return Json::array({first_audio,
                      {{"name", "manifest.json"}, {"text", manifest.dump()}},
                      {{"name", "project.json"}, {"text", doc.dump()}}});
}

// Twenty central records that all point at the bytes of one deflated medium: the bundle is
// refused before a byte is written, and the library and its staging stay as they were.
TEST(HostileBundles, RecordsSharingOneEntrysBytesAreRefusedAndTheLibraryStays) {
  ImportingLibrary k;
  const std::string before = k.library();
  Json aliases = Json::array();
  for (int i = 1; i < 20; ++i) aliases.push_back({{"entry", 0}, {"name", "audio/a" + std::to_string(i) + ".wav"}});
  const fs::path zip = k.home.path() / "overlapping.zip";
  craft_zip(zip, twenty_files_bundle_entries({{"name", "audio/a0.wav"}, {"zeros", 4u << 20}}), Json::array(), aliases);

  auto r = k.run("import_exchange_bundle_apply", {{"zipPath", zip.string()}, {"resolutions", Json::array()}});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find("bundle_overlapping_entries"), std::string::npos) << r.out << r.err.substr(0, 300);
  EXPECT_NE(r.out.find("无法导入：项目包内 audio/a0.wav 与 audio/a1.wav 的数据相互重叠。"), std::string::npos) << r.out;
  EXPECT_EQ(k.library(), before);
  EXPECT_FALSE(fs::exists(k.root / "bundle-staging"));
}

// SIGTERM reaches `kerno --invoke` while an import holds its first probe (test seam), after its
// media and rows were written: the process ends by itself, answering that the import stopped,
// and the library is as it was.
TEST(HostileBundles, ATerminationSignalEndsAHeldImportWithTheLibraryAsItWas) {
  ImportingLibrary k;
  const std::string before = k.library();
  const fs::path zip = k.home.path() / "two.zip";
  project_bundle_zip(zip, "p-src", "两个", {{"f1", "一.wav"}, {"f2", "二.wav"}});
  const fs::path held = k.home.path() / "held";
  const Json args = {{"zipPath", zip.string()}, {"resolutions", Json::array()}};
  auto child = k.spawn_held_apply(args, "KERNO_TEST_HOLD_BUNDLE_PROBE", held);
  const bool reached = kerno::testing::wait_until([&] { return fs::exists(held); }, std::chrono::seconds(60));
  ::kill(child.pid, SIGTERM);
  int status = 0;
  const bool ended = kerno::testing::wait_until([&] { return ::waitpid(child.pid, &status, WNOHANG) == child.pid; },
                                                std::chrono::seconds(60));
  if (!ended) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(child.out_fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(child.out_fd);
  ASSERT_TRUE(reached) << "the import never reached its probe";
  ASSERT_TRUE(ended) << "the process did not end after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(out.find("导入已中止"), std::string::npos) << out;
  EXPECT_EQ(k.library(), before);
  EXPECT_FALSE(fs::exists(k.root / "bundle-staging"));
}

// The program is killed while an overwrite import is held between its commit and its settling:
// at the next start the replaced file is gone and the incoming one holds its name.
TEST(HostileBundles, AnOverwriteCutShortIsSettledAtTheNextStart) {
  ImportingLibrary k;
  const std::string old_id = k.project["files"][0]["id"];
  const std::string name = k.project["files"][0]["name"];
  const fs::path bundle = k.home.path() / "bundle.zip";
  const Json export_args = {{"projectId", k.project["id"]}, {"fileId", ""}, {"defaultFilename", "b.zip"}, {"segments", Json::array()}};
  ASSERT_EQ(k.answer("export_project_bundle", export_args, {{"save", bundle.string()}}), bundle.string());
  const Json preview = k.answer("import_exchange_bundle_preview", Json::object(), {{"open", {bundle.string()}}});
  ASSERT_EQ(preview["conflicts"].size(), 1u) << preview.dump();

  const fs::path held = k.home.path() / "held";
  const Json args = {{"zipPath", bundle.string()},
                     {"resolutions", Json::array({{{"id", preview["conflicts"][0]["id"]}, {"action", "overwrite"}}})}};
  auto child = k.spawn_held_apply(args, "KERNO_TEST_HOLD_OVERWRITE_SETTLE", held);
  const bool reached = kerno::testing::wait_until([&] { return fs::exists(held); }, std::chrono::seconds(60));
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.out_fd);
  ASSERT_TRUE(reached) << "the import never reached its settling";
  auto files = [&] {
    return kerno::testing::run_process({"/usr/bin/sqlite3", (k.root / "kerno.sqlite3").string(),
                                        "SELECT id, name FROM files ORDER BY name"})
        .out;
  };
  ASSERT_NE(files().find(name + " ~" + old_id), std::string::npos) << files();

  k.answer("project_list", Json::object());  // the next start
  const std::string after = files();
  EXPECT_EQ(after.find(old_id), std::string::npos) << after;
  EXPECT_EQ(after.find(" ~"), std::string::npos) << after;
  EXPECT_NE(after.find("|" + name + "\n"), std::string::npos) << after;
  std::size_t media = 0;
  for (const auto& e : fs::recursive_directory_iterator(k.root / "projects")) media += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(media, 1u);
  EXPECT_FALSE(fs::exists(k.root / "pending-overwrites") && !fs::is_empty(k.root / "pending-overwrites"));
}

}  // namespace
