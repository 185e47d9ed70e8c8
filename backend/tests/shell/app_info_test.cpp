// Resource roots, shipped texts and the build stamp.
#include <gtest/gtest.h>

#include "app_info.hpp"
#include "bundled_asr_assets.hpp"
#include "support/test_support.hpp"

namespace kerno {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(ResourceRoots, OrderAndDuplicates) {
  struct Case {
    std::optional<fs::path> resource_dir;
    fs::path source;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {fs::path("/opt/k/share"), "/src/app",
       {"/opt/k/share", "/opt/k/share/resources", "/src/app/target/debug/resources", "/src/target/debug/resources",
        "/src/app/resources"}},
      {fs::path("/opt/k/resources"), "/src/app",
       {"/opt/k/resources", "/src/app/target/debug/resources", "/src/target/debug/resources", "/src/app/resources"}},
      {std::nullopt, "/src/app",
       {"/src/app/target/debug/resources", "/src/target/debug/resources", "/src/app/resources"}},
      // The resource folder equal to a development folder is listed once.
      {fs::path("/src/app/resources"), "/src/app",
       {"/src/app/resources", "/src/app/target/debug/resources", "/src/target/debug/resources"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource_dir.value_or("<none>").string());
    EXPECT_EQ(bundled_asr_assets::candidate_resource_roots_from_parts(c.resource_dir, c.source), c.expected);
  }
}

// One process records its roots once, so every lookup case runs against one folder.
TEST(ShippedResources, LookupFallbacksAndBuildStamp) {
  TempDir dir;
  fs::path res = dir.path() / "share";
  app::AppHandle app(app::AppConfig{.resource_dir = res, .worker_threads = 1, .blocking_threads = 1});
  bundled_asr_assets::init_from_app(app);
  app::AppHandle other(app::AppConfig{.resource_dir = dir.path() / "elsewhere", .worker_threads = 1,
                                      .blocking_threads = 1});
  bundled_asr_assets::init_from_app(other);  // keeps the first list
  EXPECT_EQ(bundled_asr_assets::resource_roots().front(), res);

  // Blank files fall back; a file with text is returned unchanged.
  write_file(res / "third-party-notices.txt", " \n\t\n");
  write_file(res / "resources" / "third-party-license-texts.txt", "\n  MIT text  \n");
  auto licences = app_info::read_third_party_licenses();
  EXPECT_EQ(licences.notices, app_info::embedded_third_party_notices());
  EXPECT_EQ(licences.license_texts, "\n  MIT text  \n");
  write_file(res / "third-party-notices.txt", "\xff\xfe bad");
  EXPECT_EQ(app_info::read_bundled_text("third-party-notices.txt", "fallback"), "fallback");

  // A directory of the wanted name is skipped; the next root is tried.
  fs::create_directories(res / "user-guide-zh.md");
  EXPECT_NE(app_info::resolve_bundled_resource("user-guide-zh.md"), res / "user-guide-zh.md");
  write_file(res / "resources" / "user-guide-zh.md", "# guide");
  EXPECT_EQ(app_info::resolve_bundled_resource("user-guide-zh.md"), res / "resources" / "user-guide-zh.md");

  // Build stamp: trimmed non-empty lines joined by single spaces.
  EXPECT_EQ(bundled_asr_assets::read_bundled_sidecar_build_stamp(), std::nullopt);
  EXPECT_FALSE(app_info::build_app_build_info(std::nullopt, std::nullopt).bundled_sidecar_build.has_value());
  write_file(res / "bundled-asr/kerno-asr-sidecar/sidecar-build-stamp.txt", "  \n");
  write_file(res / "bundled-asr/kerno-asr-sidecar-cuda/sidecar-build-stamp.txt", " v2 \n\n build 9 \n");
  EXPECT_EQ(bundled_asr_assets::read_bundled_sidecar_build_stamp(), "v2 build 9");
  write_file(res / "bundled-asr/kerno-asr-sidecar/sidecar-build-stamp.txt", "std-1\n");
  auto info = app_info::build_app_build_info(std::nullopt, fs::path("/x/kerno.sqlite3"));
  EXPECT_EQ(info.bundled_sidecar_build, "std-1");
  EXPECT_EQ(info.app_data_root, std::nullopt);
  EXPECT_EQ(info.db_path, "/x/kerno.sqlite3");
  Json j = info;
  EXPECT_EQ(j.dump().substr(0, 60), R"({"productName":"Kerno","version":"1.0.0","identifier":"studi)");
  EXPECT_TRUE(j["appDataRoot"].is_null());

  // Tools fall back to the bare name for a PATH lookup.
  EXPECT_EQ(bundled_asr_assets::resolve_bundled_ffprobe(), fs::path("ffprobe"));
}

TEST(ShippedResources, EmbeddedTextsHaveTheirTitles) {
  EXPECT_EQ(app_info::embedded_third_party_notices().rfind("第三方组件声明（Third-Party Notices）", 0), 0u);
  EXPECT_EQ(app_info::embedded_third_party_license_texts().rfind("许可正文（License Texts）", 0), 0u);
  EXPECT_NE(app_info::embedded_third_party_notices().find(std::string(72, '-')), std::string::npos);
}

}  // namespace
}  // namespace kerno
