// Bundle imports through the real dispatcher (`kerno --invoke`) against crafted bundles and an
// ending process: the command's peak memory stays bounded, a refused import leaves the
// library as it was, and an overwrite cut short by a kill is settled at the next start.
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
  auto child = kerno::testing::spawn_child({KERNO_BINARY, "--invoke", "import_exchange_bundle_apply", args.dump()},
                                           {{"XDG_DATA_HOME", k.home.path().string()},
                                            {"KERNO_SKIP_BUNDLED_ASR", "1"},
                                            {"KERNO_TEST_HOLD_OVERWRITE_SETTLE", held.string()}},
                                           false);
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
