// The model commands through `kerno --invoke` on a fresh data root: seeding with its
// events and marker, the cache and runtime paths, the preferences and the CUDA family.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the model commands one process at a time and judges them by exit code, standard output,
// standard error and the files they leave. The answer on stdout is JSON, a refusal being a JSON
// string with exit code 1, while progress arrives on stderr as `EVENT <name> <json>` lines that
// `events_named` picks out. Each test has its own home folder, and what one call leaves for the
// next lives in files below the data root. The order of calls inside a test therefore matters:
// seeding writes the marker that the next seed reads, and clearing removes it.
json answer(const ProcessResult& r) { return json::parse(r.out); }

// Keeps the order of the lines and skips all others. The space that ends the prefix stops an event
// whose name merely begins with `name` from matching.
std::vector<json> events_named(const std::string& err, const std::string& name) {
  std::vector<json> out;
  std::istringstream lines(err);
  const std::string prefix = "EVENT " + name + " ";
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) out.push_back(json::parse(line.substr(prefix.size())));
  return out;
}

// Folders add nothing to the sum. The iterator throws when `dir` does not exist, so call this only
// once the folder is there.
std::uint64_t files_bytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

class ModelCommands : public ::testing::Test {
 protected:
  // Where the data root lies below a home folder is left to `data_root_for`; the tests build their
  // expected paths from here.
  fs::path root() const { return data_root_for(home_.path()); }
  fs::path models() const { return root() / "models"; }
  TempDir home_;
};

TEST_F(ModelCommands, SeedOnAFreshRootThenSkipAndClear) {
  auto first = invoke(home_.path(), "seed_bundled_asr_models_if_needed");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const json seeded = answer(first);
  EXPECT_EQ(seeded["status"], "seeded");
  // The expected size is measured on the built pack, so a changed pack needs no new number here.
  // Only the `modelscope` tree counts, not what lies beside it.
  EXPECT_EQ(seeded["importedBytes"], files_bytes(fs::path(KERNO_BUILD_DIR) / "resources" / "bundled-asr-models" / "modelscope"));
  EXPECT_EQ(seeded["modelsRoot"], models().string());
  EXPECT_EQ(seeded["modelscopeCache"], (models() / "modelscope").string());
  EXPECT_EQ(seeded["skippedReseed"], false);
  // Matched against the raw output because parsing into `nlohmann::json` sorts the keys and would
  // hide a changed field order.
  EXPECT_TRUE(std::regex_match(first.out, std::regex(R"(\{"status":"seeded","importedBytes":\d+,"modelsRoot":.*,)"
                                                      R"("modelscopeCache":.*,"packVersion":1,"bundleId":"default-paraformer-v1",)"
                                                      R"("seededAt":".*","skippedReseed":false\}\n)")))
      << first.out;

  EXPECT_NE(first.err.find(R"(EVENT bundled-asr-models-seed-progress {"phase":"validate","copiedBytes":0,"totalBytes":1,"percent":0})"),
            std::string::npos);
  auto progress = events_named(first.err, "bundled-asr-models-seed-progress");
  ASSERT_GE(progress.size(), 4u);
  std::vector<std::string> phases;
  // Repeats in a row collapse into one entry, so the number of copy reports does not matter. A
  // phase that came back later would be listed again and fail the comparison.
  for (const auto& p : progress)
    if (phases.empty() || phases.back() != p["phase"]) phases.push_back(p["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"validate", "copy", "merge"}));
  EXPECT_EQ(progress.back()["percent"], 100);

  const std::string marker = read_file(models() / ".kerno-bundled-seed.json");
  // Pins the layout of the file: two-space indent, sorted keys, and a time that carries a UTC
  // offset and perhaps a fraction of a second.
  EXPECT_TRUE(std::regex_search(marker, std::regex(R"(^\{\n  "bundle_id": "default-paraformer-v1",\n  "kerno_version": "1\.0\.0",\n  "pack_version": 1,\n  "seeded_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d"\n\}$)")))
      << marker;
  EXPECT_EQ(json::parse(marker)["seeded_at"], seeded["seededAt"]);
  EXPECT_NE(read_file(root() / "logs" / "desktop.log").find("INFO bundled seed: pack_root="), std::string::npos);

  // A new process, so the marker on disk is what tells it that the work is done. It hands back the
  // stored time instead of a new one and sends no progress.
  auto second = invoke(home_.path(), "seed_bundled_asr_models_if_needed");
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(answer(second)["status"], "skipped_reseed");
  EXPECT_EQ(answer(second)["seededAt"], seeded["seededAt"]);
  EXPECT_TRUE(events_named(second.err, "bundled-asr-models-seed-progress").empty());

  auto info = invoke(home_.path(), "asr_model_cache_info");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  // The whole models folder is counted here, the marker included, so this total is larger than
  // `importedBytes`.
  EXPECT_EQ(answer(info)["total_bytes"], files_bytes(models()));
  EXPECT_EQ(answer(info)["manifest_path"], nullptr);

  auto cleared = invoke(home_.path(), "clear_asr_model_cache");
  ASSERT_EQ(cleared.exit_code, 0) << cleared.out;
  // `exists` stays true with zero bytes: clearing empties the models folder but keeps the folder
  // itself.
  EXPECT_EQ(answer(cleared).dump(),
            json({{"models_root", models().string()}, {"modelscope_cache", (models() / "modelscope").string()},
                  {"huggingface_cache", (models() / "huggingface").string()}, {"exists", true}, {"total_bytes", 0},
                  {"manifest_path", nullptr}, {"manifest_exists", false}})
                .dump());
  EXPECT_TRUE(fs::is_empty(models()));
  // The marker went with the rest, so this call copies the pack again instead of skipping.
  EXPECT_EQ(answer(invoke(home_.path(), "seed_bundled_asr_models_if_needed"))["status"], "seeded");
}

TEST_F(ModelCommands, ClearKeepsTheVerificationManifestInsideTheCache) {
  write_file(models() / "verify" / "manifest.json", "{}");
  write_file(models() / "verify" / "other", "x");
  write_file(models() / "modelscope" / "a", "x");
  TempDir outside;
  write_file(outside.path() / "target", "keep");
  // Places a link to a file outside the cache, to show that clearing removes the link and not what
  // it points to.
  fs::create_symlink(outside.path() / "target", models() / "link");
  // The manifest setting has blanks around it and is relative; it is trimmed and resolved against
  // the models folder.
  auto cleared = invoke(home_.path(), "clear_asr_model_cache", std::nullopt,
                        {{"KERNO_MODEL_VERIFY_MANIFEST", " verify/manifest.json "}});
  ASSERT_EQ(cleared.exit_code, 0) << cleared.out;
  EXPECT_EQ(answer(cleared)["manifest_exists"], true);
  EXPECT_EQ(answer(cleared)["manifest_path"], fs::canonical(models() / "verify" / "manifest.json").string());
  // The two bytes are the `{}` of the manifest, the only file left.
  EXPECT_EQ(answer(cleared)["total_bytes"], 2);
  std::vector<fs::path> left;
  for (const auto& e : fs::recursive_directory_iterator(models())) left.push_back(e.path());
  // Two entries remain, the manifest and the `verify` folder that holds it; its neighbour `other`
  // is gone.
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(read_file(outside.path() / "target"), "keep");
}

TEST_F(ModelCommands, RuntimePathsCreateNothing) {
  auto paths = invoke(home_.path(), "get_asr_runtime_paths");
  ASSERT_EQ(paths.exit_code, 0);
  EXPECT_EQ(answer(paths).dump(), json({{"appDataRoot", root().string()}, {"modelsRoot", models().string()},
                                        {"modelscopeCache", (models() / "modelscope").string()},
                                        {"huggingfaceCache", (models() / "huggingface").string()}})
                                      .dump());
  // Asking for the paths must not create them, or a later check for an existing cache would be
  // misled.
  EXPECT_FALSE(fs::exists(models()));
}

TEST_F(ModelCommands, Preferences) {
  const fs::path hub_file = root() / "prefs" / "funasr_hub_model_id.txt";
  EXPECT_EQ(invoke(home_.path(), "get_local_asr_hub_model_pref").out, "null\n");
  EXPECT_EQ(invoke(home_.path(), "get_local_asr_recognition_language_pref").out, "\"en\"\n");

  // Reading has a side effect here. The stored id comes back as the paraformer id, and the file is
  // rewritten with that id, so the next read finds the new value.
  write_file(hub_file, " iic/SenseVoiceSmall \n");
  EXPECT_EQ(answer(invoke(home_.path(), "get_local_asr_hub_model_pref")),
            "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch");
  EXPECT_EQ(read_file(hub_file), "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch\n");

  // Only blanks count as empty. The refusal comes before any write, so the earlier id is still in
  // the file.
  auto blank = invoke(home_.path(), "set_local_asr_hub_model_pref", R"({"hubModelId":"   "})");
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(answer(blank), "hub_model_id 不能为空");
  EXPECT_EQ(read_file(hub_file), "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch\n");

  // Trimmed before storing: ` ns/model ` is saved as `ns/model` with a newline after it.
  auto set = invoke(home_.path(), "set_local_asr_hub_model_pref", R"({"hubModelId":" ns/model ","restartSidecar":true})");
  EXPECT_EQ(set.out, "null\n") << set.err;
  EXPECT_EQ(read_file(hub_file), "ns/model\n");

  struct Case {
    const char* sent;
    const char* stored;
  };
  for (auto [sent, stored] : {Case{"EN", "zh"}, Case{" yue ", "yue"}, Case{"auto", "auto"}}) {
    auto r = invoke(home_.path(), "set_local_asr_recognition_language_pref", json({{"language", sent}}).dump());
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(read_file(root() / "prefs" / "funasr_language.txt"), std::string(stored) + "\n") << sent;
    EXPECT_EQ(answer(invoke(home_.path(), "get_local_asr_recognition_language_pref")), stored);
  }
  // The writes above must leave no `.tmp` file beside the preference.
  EXPECT_FALSE(fs::exists(root() / "prefs" / "funasr_language.txt.tmp"));
}

TEST_F(ModelCommands, AcceleratedEngineIsUnsupportedHere) {
  // Compared as raw text, which fixes the field order and the final newline too.
  EXPECT_EQ(invoke(home_.path(), "asr_download_cuda_sidecar").out, "{\"started\":false,\"reason\":\"platform_unsupported\"}\n");
  EXPECT_EQ(invoke(home_.path(), "asr_cancel_cuda_sidecar_download").out, "false\n");
  const json idle = {{"phase", "idle"}, {"message", ""}, {"downloadedBytes", nullptr},
                     {"totalBytes", nullptr}, {"version", nullptr}, {"error", nullptr}};
  auto status = invoke(home_.path(), "asr_cuda_sidecar_status", std::nullopt,
                       {{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", std::nullopt}});
  EXPECT_EQ(answer(status).dump(),
            json({{"platformSupported", false}, {"nvidiaDetected", false}, {"cudaInstalled", false},
                  {"manifestConfigured", false}, {"recommendDownload", false}, {"manifestIssue", nullptr},
                  {"installedVersion", nullptr}, {"install", idle}})
                .dump());

  const fs::path dir = root() / "bundled-asr" / "kerno-asr-sidecar-cuda";
  // The size must exceed 1024 bytes: a file of exactly 1024 does not count as installed, and one
  // of 1025 does. The content is only filler, so the check does not look at it.
  write_file(dir / "kerno-asr-sidecar-cuda.exe", std::string(1024, 'x'));
  // A version file with nothing but blanks reads as null, while ` 2.1.0` with its newline is
  // trimmed to `2.1.0`.
  write_file(dir / "kerno-cuda-install-version.txt", "  \n");
  json s = answer(invoke(home_.path(), "asr_cuda_sidecar_status"));
  EXPECT_EQ(s["cudaInstalled"], false);
  EXPECT_EQ(s["installedVersion"], nullptr);
  write_file(dir / "kerno-asr-sidecar-cuda.exe", std::string(1025, 'x'));
  write_file(dir / "kerno-cuda-install-version.txt", " 2.1.0\n");
  s = answer(invoke(home_.path(), "asr_cuda_sidecar_status"));
  EXPECT_EQ(s["cudaInstalled"], true);
  EXPECT_EQ(s["installedVersion"], "2.1.0");
}

}  // namespace
}  // namespace kerno::testing
