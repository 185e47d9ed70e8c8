// The installer diagnosis: the manifest probe over file and HTTP sources with a test key,
// the reply's required space and blocking sentence, and the command through `kerno --invoke`.
#include <gtest/gtest.h>

#include <limits>

#include "engine/runtime/installer/diagnose_cmd.hpp"
#include "engine/runtime/manifest/diagnose.hpp"
#include "engine/runtime/manifest/source.hpp"
#include "engine/signed_manifest_fixture.hpp"
#include "fakes/fake_stt_service.hpp"
#include "support/expected_error.hpp"
#include "support/scoped_env.hpp"

namespace kerno::engine::runtime {
namespace {

namespace fs = std::filesystem;
using manifest::diagnose::ManifestProbe;
using testing::ScopedEnv;

const std::string kMissingSentence = "未配置本机语音识别组件 manifest，无法应用内下载安装侧车。";
// The cases that expect "ok" need this to be the platform the probe looks for in the manifest.
const std::string kPlatform = "linux-x86_64";

class ManifestProbeTest : public ::testing::Test {
 protected:
  // A manifest file signed with the test key; the source names it with "file://".
  std::string manifest_file(const std::string& text, const std::string& name = "manifest.json") {
    // Calls with the default name overwrite the same file, so an earlier source string then leads
    // to the newer text. The path is absolute, which gives the source three slashes after "file:".
    const fs::path path = dir_.path() / name;
    testing::write_file(path, text);
    return "file://" + path.string();
  }
  // The switch is set just for the length of the call and defaults to on, since the sources used
  // here are local files or plain HTTP. Passing std::nullopt leaves the variable unset.
  ManifestProbe probe(const std::string& source, std::optional<std::string> insecure = "1") {
    ScopedEnv env(testing::EnvValues{{manifest::source::kAllowInsecureEnv, std::move(insecure)}});
    return manifest::diagnose::diagnose_manifest_source(source, key_hex_);
  }

  testing::TempDir dir_;
  testing::TestManifestKey key_;
  // Members are initialised in declaration order, so this has to stay below key_.
  std::string key_hex_ = key_.public_key_hex();
};

TEST_F(ManifestProbeTest, SourcePolicyAndTheInsecureSwitch) {
  const std::string file = manifest_file(key_.signed_manifest(testing::engine_manifest_payload(kPlatform)));
  const std::string rejected = "当前 manifest 下载源不符合发行策略。Release 模式仅允许 HTTPS；`file://` / 明文 HTTP 仅限开发或内测显式开启。";
  struct Case {
    std::string source;
    std::optional<std::string> insecure;
    std::string status;
  };
  const std::vector<Case> cases = {
      {file, std::nullopt, "source_rejected"},
      {file, "true", "source_rejected"},
      {file, " 1", "source_rejected"},
      {file, "1", "ok"},
      {"http://127.0.0.1:1/manifest.json", std::nullopt, "source_rejected"},
      {"HTTPS://example.test/manifest.json", std::nullopt, "source_rejected"},
      {"HTTPS://example.test/manifest.json", "1", "error"},  // read as a local path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " / " + c.insecure.value_or("<unset>"));
    auto p = probe(c.source, c.insecure);
    EXPECT_EQ(p.status, c.status);
    // The source comes back in the reply even when it was rejected.
    EXPECT_EQ(p.source, c.source);
    if (c.status == "source_rejected") EXPECT_EQ(p.issue, rejected);
  }
  // The version and size are those the fixture payload carries by default, so a change there must
  // be matched here.
  auto ok = probe(file);
  EXPECT_FALSE(ok.issue);
  EXPECT_EQ(ok.signature_key_id, "kerno-runtime-release-v1");
  EXPECT_EQ(ok.available_version, "1.2.0");
  EXPECT_EQ(ok.available_size, 1000u);
}

TEST_F(ManifestProbeTest, ManifestProblemsBecomeStatuses) {
  using testing::engine_manifest_payload;
  Json cuda_only = engine_manifest_payload(kPlatform);
  // Renaming the payload's first component leaves the manifest without an engine runtime. The
  // unusual version 9.0.0 then proves that the CUDA component was the one picked.
  cuda_only["components"][0]["id"] = "asr-sidecar-cuda";
  cuda_only["components"][0]["version"] = "9.0.0";
  // key_id says whether the probe reports a key id, not which one. It is true even for failed
  // signatures, because the id is read before the signature is judged.
  struct Case {
    const char* name;
    std::string text;
    std::string status;
    std::optional<std::string> issue;
    bool key_id;
    std::optional<std::string> version;
  };
  // The shell version is 1.0.0. A minimum of "2.0" is too new, yet the component was found and its
  // version is still reported; "1.0.0-rc.1" sorts before 1.0.0 and is met. The last text is
  // 1,048,577 spaces, one byte over the limit, and gets the reading sentence rather than the
  // structure one, so the size is checked before parsing. A manifest without a signature block is
  // an error that has no sentence.
  const std::vector<Case> cases = {
      {"another key", testing::TestManifestKey().signed_manifest(engine_manifest_payload(kPlatform)),
       "signature_invalid", "当前 manifest 签名校验失败，已拒绝下载安装。", true, std::nullopt},
      {"fixture key", key_.signed_manifest(engine_manifest_payload(kPlatform), "kerno-runtime-fixture-v1"),
       "signature_invalid", "当前 manifest 使用了仅限开发/fixture 的签名 key，Release 策略下不可接受。", true,
       std::nullopt},
      {"only another platform", key_.signed_manifest(engine_manifest_payload("linux-aarch64-not-here")), "error",
       "当前 manifest 不包含本平台的语音识别组件。", true, std::nullopt},
      {"GPU runtime when no engine runtime", key_.signed_manifest(cuda_only), "ok", std::nullopt, true, "9.0.0"},
      {"newer shell needed", key_.signed_manifest(engine_manifest_payload(kPlatform, "2.0")), "incompatible",
       "当前桌面壳版本 1.0.0 低于侧车要求，无法下载安装该组件。请先升级应用。", true, "1.2.0"},
      {"pre-release minimum met", key_.signed_manifest(engine_manifest_payload(kPlatform, "1.0.0-rc.1")), "ok",
       std::nullopt, true, "1.2.0"},
      {"no signature block", engine_manifest_payload(kPlatform).dump(), "error", std::nullopt, false, std::nullopt},
      {"not JSON", "{", "error", "本机语音识别组件 manifest 结构无效，无法继续安装。", false, std::nullopt},
      {"over 1 MiB", std::string(1024 * 1024 + 1, ' '), "error",
       "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = probe(manifest_file(c.text));
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.issue, c.issue);
    EXPECT_EQ(p.signature_key_id.has_value(), c.key_id);
    EXPECT_EQ(p.available_version, c.version);
  }
  // A file that is absent gets the same sentence as one that is too large.
  auto absent = probe("file://" + (dir_.path() / "nothing.json").string());
  EXPECT_EQ(absent.status, "error");
  EXPECT_EQ(absent.issue, "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。");
}

TEST_F(ManifestProbeTest, HttpSourcesThroughTheInsecureSwitch) {
  testing::FakeSttService server;
  const std::string signed_text = key_.signed_manifest(testing::engine_manifest_payload(kPlatform));
  server.on("GET", "/manifest.json", [&](const auto&, httplib::Response& res) {
    res.set_content(signed_text, "application/json");
  });
  // The body is ten bytes over 1 MiB. It arrives with a success status, so it ends in the reading
  // sentence, unlike the missing page, which ends in the download one.
  server.on("GET", "/big.json", [](const auto&, httplib::Response& res) {
    res.set_content(std::string(1024 * 1024 + 10, ' '), "application/json");
  });
  auto ok = probe(server.url() + "/manifest.json");
  EXPECT_EQ(ok.status, "ok");
  EXPECT_EQ(ok.available_version, "1.2.0");
  // No handler is registered for this path, so the fake server answers 404.
  auto gone = probe(server.url() + "/missing.json");
  EXPECT_EQ(gone.status, "error");
  EXPECT_EQ(gone.issue, "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。");
  auto big = probe(server.url() + "/big.json");
  EXPECT_EQ(big.issue, "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。");

  // The loader is called directly here, not through probe(), so the switch has to be set again.
  // The call shows the raw code that the probe turned into a sentence above.
  ScopedEnv env(testing::EnvValues{{manifest::source::kAllowInsecureEnv, "1"}});
  auto loaded = manifest::source::load_manifest_steps(server.url() + "/missing.json", key_hex_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "manifest_http_404");
}

TEST(ManifestSource, EnvironmentIsReadAtEveryCall) {
  {
    // A value of nothing but spaces counts as not configured. The braces end this setting before
    // the next one is made, and the second read must see the new value, so nothing may be cached
    // between calls.
    ScopedEnv env(testing::EnvValues{{manifest::source::kManifestUrlEnv, "   "}});
    EXPECT_FALSE(manifest::source::configured_manifest_source());
    EXPECT_EQ(manifest::diagnose::diagnose_configured_manifest().status, "missing");
    EXPECT_EQ(testing::error_of(manifest::source::load_configured_manifest()), "local_runtime_manifest_missing");
  }
  // Spaces and the tab around the address are trimmed on both sides.
  ScopedEnv env(testing::EnvValues{{manifest::source::kManifestUrlEnv, "  https://example.test/m.json \t"}});
  EXPECT_EQ(manifest::source::configured_manifest_source(), "https://example.test/m.json");
}

TEST(DiagnoseReply, RequiredSpaceAndTheBlockingSentence) {
  // These values are combined below to show which problem wins when several are present at once.
  ManifestProbe missing;
  missing.issue = kMissingSentence;
  ManifestProbe ok{.status = "ok", .source = "https://x", .signature_key_id = "kerno-runtime-release-v1",
                   .available_version = "1.2.0", .available_size = 100};
  integrity::inspect::InstalledRuntimeInfo nothing;
  integrity::inspect::InstalledRuntimeInfo corrupt{.status = "corrupt", .detail = "local runtime marker 无法解析"};
  installer::types::LocalRuntimeInstallProgress idle;
  installer::types::LocalRuntimeInstallProgress failed{.phase = "error", .error = "local_runtime_sha256_mismatch"};
  installer::types::LocalRuntimeInstallProgress failed_without_code{.phase = "error"};
  installer::types::LocalRuntimeInstallProgress cancelled{.phase = "cancelled"};
  using installer::diagnose_cmd::compose_diagnose;

  auto d = compose_diagnose(ok, nothing, idle, 7);
  // The expected figure equals 512 MiB plus three times the archive size: 536,870,912 + 300 for a
  // size of 100.
  EXPECT_EQ(d.required_disk_bytes, 536'871'212u);
  EXPECT_EQ(d.free_disk_bytes, 7u);
  EXPECT_FALSE(d.blocking_issue);
  EXPECT_TRUE(d.manifest_configured);

  ManifestProbe huge = ok;
  // Twice this size already exceeds 64 bits, so the sum must stop at the largest value; wrapping
  // round would ask for far too little space. Free space that is not known is passed as
  // std::nullopt.
  huge.available_size = std::uint64_t{1} << 63;
  EXPECT_EQ(compose_diagnose(huge, nothing, idle, std::nullopt).required_disk_bytes,
            std::numeric_limits<std::uint64_t>::max());

  // The order of precedence is the install's outcome, then the manifest's issue, then the detail
  // of the installed runtime. A failed install speaks even when the manifest is fine, and a
  // cancelled one hides both a missing manifest and a corrupt marker.
  EXPECT_EQ(compose_diagnose(missing, nothing, idle, 1).blocking_issue, kMissingSentence);
  EXPECT_EQ(compose_diagnose(ok, nothing, failed, 1).blocking_issue,
            "下载到的语音识别组件校验失败（SHA256 不匹配），已拒绝安装。");
  // An install in the error phase ends the search even when it carries no code, so the manifest's
  // issue is not used in its place.
  EXPECT_FALSE(compose_diagnose(missing, nothing, failed_without_code, 1).blocking_issue);
  EXPECT_EQ(compose_diagnose(missing, corrupt, cancelled, 1).blocking_issue, "已取消本机语音识别组件下载。");
  EXPECT_EQ(compose_diagnose(ok, corrupt, idle, 1).blocking_issue, "local runtime marker 无法解析");
  EXPECT_EQ(compose_diagnose(missing, corrupt, idle, 1).blocking_issue, kMissingSentence);
}

TEST(DiagnoseCommand, WithoutConfigurationTheManifestIsMissing) {
  testing::TempDir home;
  // std::nullopt removes the variable from the command's environment, so a value set on the
  // developer's machine can't change the result.
  auto out = testing::invoke(home.path(), "local_runtime_diagnose", std::nullopt,
                             {{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", std::nullopt}});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  const Json reply = Json::parse(out.out);
  const std::string root = (testing::data_root_for(home.path()) / "local_runtime" / "asr-sidecar").string();
  const Json expected_head = {{"manifestConfigured", false},   {"manifestSource", nullptr},
                              {"manifestStatus", "missing"},   {"manifestIssue", kMissingSentence},
                              {"manifestSignatureKeyId", nullptr}, {"availableVersion", nullptr},
                              {"availableSizeBytes", nullptr}, {"requiredDiskBytes", nullptr}};
  std::vector<std::string> keys;
  // The expected list is not alphabetical, so this pins the field order of the reply as well as
  // the set of names; adding or moving a field means editing it.
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"manifestConfigured", "manifestSource", "manifestStatus", "manifestIssue",
                                            "manifestSignatureKeyId", "availableVersion", "availableSizeBytes",
                                            "requiredDiskBytes", "freeDiskBytes", "install", "installed",
                                            "blockingIssue"}));
  for (const auto& [key, value] : expected_head.items()) EXPECT_EQ(reply[key], value) << key;
  // Neither the runtime folder nor its parent exists yet, so no volume is measured.
  EXPECT_TRUE(reply["freeDiskBytes"].is_null());
  EXPECT_EQ(reply["install"]["phase"], "idle");
  EXPECT_EQ(reply["installed"]["status"], "missing");
  // The folder is reported although it has not been created.
  EXPECT_EQ(reply["installed"]["rootDir"], root);
  EXPECT_EQ(reply["blockingIssue"], kMissingSentence);
}

TEST(DiagnoseCommand, InsecureSourceIsLoggedAndItsSignatureChecked) {
  testing::TempDir home;
  // The manifest lives outside the home folder, so the command finds it through the variable
  // alone.
  testing::TempDir files;
  testing::TestManifestKey key;
  const fs::path manifest = files.path() / "manifest.json";
  testing::write_file(manifest, key.signed_manifest(testing::engine_manifest_payload(kPlatform)));
  auto out = testing::invoke(home.path(), "local_runtime_diagnose", std::nullopt,
                             {{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", "file://" + manifest.string()},
                              {"KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1"}});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  const Json reply = Json::parse(out.out);
  // The build's release key is not the test key.
  EXPECT_EQ(reply["manifestStatus"], "signature_invalid");
  // The fixture signs under the release key's id, so the key is recognised and the check fails on
  // the signature itself, not as an unknown key.
  EXPECT_EQ(reply["manifestSignatureKeyId"], "kerno-runtime-release-v1");
  EXPECT_EQ(reply["blockingIssue"], "当前 manifest 签名校验失败，已拒绝下载安装。");
  const std::string log = testing::read_file(testing::data_root_for(home.path()) / "logs" / "desktop.log");
  // The match stops at "source=" because what follows depends on the temporary folder.
  EXPECT_NE(log.find("WARN local_runtime manifest_source_insecure source="), std::string::npos) << log;

  // The GPU runtime status reads the same manifest through the same checks.
  auto cuda = testing::invoke(home.path(), "asr_cuda_sidecar_status", std::nullopt,
                              {{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", "file://" + manifest.string()},
                               {"KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1"}});
  ASSERT_EQ(cuda.exit_code, 0) << cuda.out << cuda.err;
  // This command hands back the raw failure code, where the diagnosis shows the sentence for it.
  EXPECT_EQ(Json::parse(cuda.out)["manifestIssue"], "local_runtime_manifest_signature_mismatch");
}

}  // namespace
}  // namespace kerno::engine::runtime
