// The model pack's manifest: resolution rules, path sanitising, hub ids and the
// completeness test of a cached copy.
#include <gtest/gtest.h>

#include "engine/model_seed/manifest.hpp"
#include "engine/pack_fixture.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using namespace engine::model_seed::manifest;

// Parses a manifest text and resolves it into model specs, the two steps that most tests here go
// through. A parse failure gets the prefix `parse: `, so a test that expects a resolution message
// cannot pass on a parser error. The later tests take the specs further: hub ids are split into
// folder names, and a cache folder is searched for a complete copy of each model. The last test
// picks the pack folder from a list of resource roots. Everything runs on temporary folders with
// small filler files, so only names and sizes decide the outcome.
std::expected<std::vector<ResolvedBundledAsrModelSpec>, std::string> resolve_text(const std::string& text) {
  auto parsed = parse_manifest(text);
  if (!parsed) return std::unexpected("parse: " + parsed.error());
  return resolve_model_specs(*parsed);
}

TEST(ManifestResolution, RefusalsInOrder) {
  struct Case {
    const char* manifest;
    const char* message;
  };
  // The early rows carry several faults at once to fix the order of the checks: version, blank
  // bundle id, wrong bundle id, empty model list, and then the models themselves. The first row is
  // wrong in all of its fields, yet reports the version. The third shows that the bundle id is
  // compared untrimmed, since one leading blank is enough to refuse it.
  const Case cases[] = {
      {R"({"pack_version": 2, "bundle_id": " ", "models": []})", "不支持的模型包版本 2（期望 1）。"},
      {R"({"pack_version": 1, "bundle_id": "  ", "models": []})", "内置语音模型包 manifest 缺少 bundle_id。"},
      {R"({"pack_version": 1, "bundle_id": " default-paraformer-v1", "models": []})",
       "不支持的模型包 bundle_id「 default-paraformer-v1」（期望 default-paraformer-v1）。"},
      {R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": []})",
       "内置语音模型包 manifest 未列出任何模型。"},
      {R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"hub_id": " "}]})",
       "内置语音模型包 manifest 含空 hub_id。"},
      {R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"hub_id": "a/b", "required_files": [" "]}]})",
       "内置语音模型包 manifest 含空文件路径。"},
      {R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"hub_id": "a/b", "required_files": ["/etc/passwd"]}]})",
       "内置语音模型包 manifest 含非法路径: /etc/passwd"},
      {R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"hub_id": "a/b", "required_files": ["x/../../y.pt"]}]})",
       "内置语音模型包 manifest 含非法路径: x/../../y.pt"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_text(c.manifest);
    // Must stop the test here, because `error()` may not be called on a result that holds a value.
    ASSERT_FALSE(resolved) << c.manifest;
    EXPECT_EQ(resolved.error(), c.message);
  }
}

TEST(ManifestResolution, MalformedManifestsAreUnreadable) {
  // In turn: no version, a version given as a string, a model without a hub id, and text that is
  // not JSON. These fail while parsing, before any resolution rule applies.
  for (const char* text : {R"({"bundle_id": "default-paraformer-v1", "models": []})",
                           R"({"pack_version": "1", "bundle_id": "default-paraformer-v1", "models": []})",
                           R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"required_files": []}]})",
                           "{not json"}) {
    EXPECT_FALSE(parse_manifest(text)) << text;
  }
  TempDir dir;
  write_file(dir.path() / "manifest.json", R"({"pack_version": -1})");
  auto read = read_manifest_from_dir(dir.path());
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("manifest 格式无效: ")) << read.error();
  // A folder that cannot be read has its own message, distinct from that of a file with bad
  // content.
  auto missing = read_manifest_from_dir(dir.path() / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取 manifest 失败（")) << missing.error();
}

TEST(ManifestResolution, DefaultsAndWeightFile) {
  // The first two models name no files and take defaults chosen by hub id. The third gives its own
  // list and a minimum of 0, and the fourth lists no weight file.
  auto resolved = resolve_text(R"({"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [
      {"hub_id": " iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch "},
      {"hub_id": "iic/speech_fsmn_vad_zh-cn-16k-common-pytorch"},
      {"hub_id": "ns/onnx", "required_files": ["./sub/model.onnx", "config.yaml"], "min_weight_bytes": 0},
      {"hub_id": "ns/config-only", "required_files": ["config.yaml"]}]})");
  ASSERT_TRUE(resolved) << resolved.error();
  ASSERT_EQ(resolved->size(), 4u);
  const auto& m = *resolved;
  // The blanks around the id in the manifest are gone.
  EXPECT_EQ(m[0].hub_id, kPackHubId);
  EXPECT_EQ(m[0].required_files, (std::vector<std::string>{"model.pt", "config.yaml", "tokens.json"}));
  // 100 MiB for this model, against 1 MiB for the smaller one below.
  EXPECT_EQ(m[0].min_weight_bytes, 104'857'600u);
  EXPECT_EQ(m[1].required_files, std::vector<std::string>{"model.pt"});
  EXPECT_EQ(m[1].min_weight_bytes, 1'048'576u);
  // The weight file is found in the list and kept as written, `./` included.
  EXPECT_EQ(m[2].weight_file, "./sub/model.onnx");
  // An explicit 0 is respected and not replaced by a default.
  EXPECT_EQ(m[2].min_weight_bytes, 0u);
  // With no weight file in the list, the name falls back to `model.pt`.
  EXPECT_EQ(m[3].weight_file, "model.pt");
  EXPECT_EQ(default_required_files("iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch"),
            (std::vector<std::string>{"model.pt", "config.yaml"}));
}

TEST(HubIds, OnlyPlainNamespaceAndNameBecomePaths) {
  EXPECT_EQ(hub_id_parts("iic/model.v2"), (std::pair<std::string, std::string>{"iic", "model.v2"}));
  // Refused are a missing or second slash, an empty half, a half that is `.` or `..`, a backslash
  // and a NUL. The list holds `std::string` with an explicit length of 5 for the last id, because
  // a plain C string would end at the NUL and pass as `a/b`.
  for (const std::string& id : std::vector<std::string>{"iic", "a/b/c", "/b", "a/", "./b", "a/.", "../b", "a/..", "a\\b/c", "a/b\\c",
                         std::string("a/b\0c", 5)}) {
    EXPECT_FALSE(hub_id_parts(id)) << id;
  }
}

class CachedCopy : public ::testing::Test {
 protected:
  ResolvedBundledAsrModelSpec spec(const std::string& hub, std::uint64_t min = 10) {
    return {.hub_id = hub, .required_files = {"model.pt", "config.yaml"}, .weight_file = "model.pt",
            .min_weight_bytes = min};
  }
  // The config is a single byte, so `weight` alone decides whether the copy is complete for a
  // given minimum.
  void put_model(const fs::path& dir, std::size_t weight) {
    fs::create_directories(dir);
    write_file(dir / "model.pt", std::string(weight, 'w'));
    write_file(dir / "config.yaml", "c");
  }
  TempDir cache_;
};

TEST_F(CachedCopy, WeightMustExceedTheMinimum) {
  put_model(cache_.path() / "models" / "ns" / "m", 10);
  // The comparison is strict: 10 bytes fail against a minimum of 10 and pass against 9.
  EXPECT_FALSE(validate_manifest_models_cached(cache_.path(), {spec("ns/m", 10)}));
  EXPECT_TRUE(validate_manifest_models_cached(cache_.path(), {spec("ns/m", 9)}));
  EXPECT_TRUE(looks_like_complete_model_dir(cache_.path() / "models" / "ns" / "m", {"./config.yaml"}, 0, "model.pt"));
  // This path leads back to the same existing file, so it is the `..` that gets it refused and not
  // a missing file.
  EXPECT_FALSE(looks_like_complete_model_dir(cache_.path() / "models" / "ns" / "m", {"../m/config.yaml"}, 0,
                                             "model.pt"));
}

TEST_F(CachedCopy, EveryHubLayoutAndTheEscapedName) {
  // The dot in `model.v2` is stored on disk as three underscores. With the `models/ns/m` layout of
  // the test above, the two folders here make three places that are searched.
  put_model(cache_.path() / "hub" / "ns" / "model___v2", 20);
  put_model(cache_.path() / "hub" / "models" / "ns" / "other", 20);
  EXPECT_TRUE(validate_manifest_models_cached(cache_.path(), {spec("ns/model.v2"), spec("ns/other")}));
}

TEST_F(CachedCopy, UnsafeHubIdsNeverLeaveTheCache) {
  // A complete model one level above the cache's models folder must not be found through "..".
  put_model(cache_.path() / "models" / "m", 20);
  // For `../m`, joining the id to `models` would land exactly here. The weight of 20 bytes is
  // above the minimum of 10, so only the check of the id can make the lookup fail.
  put_model(cache_.path() / "m", 20);
  for (const char* id : {"../m", "ns/..", "m", "a/b/c"}) {
    auto checked = validate_manifest_models_cached(cache_.path(), {spec(id)});
    ASSERT_FALSE(checked) << id;
    EXPECT_EQ(checked.error(), std::string("复制后仍缺少完整模型：") + id + "（请确认安装包未损坏）。");
  }
}

TEST(PackRoot, FirstRootWithManifestAndModelTree) {
  TempDir a, b;
  fs::create_directories(a.path() / "bundled-asr-models");
  write_file(a.path() / "bundled-asr-models" / "manifest.json", "{}");
  // A file under the expected folder name: the first root has a manifest but no model tree, so the
  // search must go on to the second.
  write_file(a.path() / "bundled-asr-models" / "modelscope", "not a folder");
  write_pack(b.path() / "bundled-asr-models");
  EXPECT_EQ(resolve_bundled_asr_models_pack_root({a.path(), b.path()}), b.path() / "bundled-asr-models");
  EXPECT_EQ(resolve_bundled_asr_models_pack_root({a.path()}), std::nullopt);
}

}  // namespace
}  // namespace kerno::testing
