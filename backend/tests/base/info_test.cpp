// Resource roots, shipped texts and the build stamp.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/bundled_assets.hpp"
#include "base/info.hpp"
#include "engine/model_seed/manifest.hpp"
#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace kerno {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The resource folder comes first, then its "resources" child unless it already has that name,
// then the folders derived from the source path. A duplicate keeps its first position, so the last
// case moves "/src/app/resources" to the front instead of listing it twice.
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
    EXPECT_EQ(base::bundled_assets::candidate_resource_roots_from_parts(c.resource_dir, c.source), c.expected);
  }
  // Without a source folder (a release build) only the resource folder is looked at.
  EXPECT_EQ(base::bundled_assets::candidate_resource_roots_from_parts(fs::path("/opt/k/share"), std::nullopt),
            (std::vector<fs::path>{"/opt/k/share", "/opt/k/share/resources"}));
  EXPECT_TRUE(base::bundled_assets::candidate_resource_roots_from_parts(std::nullopt, std::nullopt).empty());
}

// A model pack planted beside a checkout: `<source parent>/target/debug/resources`.
fs::path plant_pack(const fs::path& checkout_parent) {
  const fs::path pack = checkout_parent / "target" / "debug" / "resources" / "bundled-asr-models";
  write_file(pack / "manifest.json", R"({"pack_version":1})");
  fs::create_directories(pack / "modelscope");
  return pack;
}

// Both lookups run while the same pack is on disk and differ only in whether a source folder is
// passed, so the second result can't be blamed on a missing fixture.
TEST(ResourceRoots, ReleaseBuildsNeverLookAtDeveloperLocations) {
  TempDir dir;
  const fs::path source = dir.path() / "checkout" / "kerno";
  fs::create_directories(source);
  const fs::path pack = plant_pack(source.parent_path());
  using engine::model_seed::manifest::resolve_bundled_asr_models_pack_root;
  // The fixture is found where developer locations are looked at ...
  EXPECT_EQ(resolve_bundled_asr_models_pack_root(base::bundled_assets::candidate_resource_roots_from_parts(std::nullopt, source)),
            pack);
  // ... and never in a release build.
  EXPECT_EQ(resolve_bundled_asr_models_pack_root(
                base::bundled_assets::candidate_resource_roots_from_parts(std::nullopt, std::nullopt)),
            std::nullopt);
#ifndef KERNO_DEVELOPMENT_BUILD
  EXPECT_EQ(base::bundled_assets::development_source_dir(), std::nullopt);
  // Checks the roots this process really uses, not ones put together from parts.
  for (const auto& root : base::bundled_assets::resource_roots())
    EXPECT_FALSE(root.string().starts_with(fs::path(KERNO_SOURCE_DIR).parent_path().string() + "/target")) << root;
#endif
}

TEST(ResourceRoots, FoldersOthersCanWriteAreSkipped) {
  TempDir dir;
  const fs::path own = dir.path() / "own" / "resources";
  const fs::path open_to_all = dir.path() / "open" / "resources";
  // The folder itself is not opened up here, but its grandparent is, and whoever can write there
  // can swap the whole subtree. The sticky bit changes that, since it limits renaming and deleting
  // entries to their owners, so under_sticky passes.
  const fs::path under_open = dir.path() / "shared" / "inner" / "resources";
  const fs::path under_sticky = dir.path() / "sticky" / "inner" / "resources";
  for (const auto& p : {own, open_to_all, under_open, under_sticky}) fs::create_directories(p);
  // Set explicitly because the modes given by create_directories are cut down by the umask.
  fs::permissions(open_to_all, fs::perms::all);
  fs::permissions(dir.path() / "shared", fs::perms::all);
  fs::permissions(dir.path() / "sticky", fs::perms::all | fs::perms::sticky_bit);
  const fs::path missing = dir.path() / "missing" / "resources";
  struct Case {
    fs::path root;
    bool writable;
  };
  const Case cases[] = {{own, false}, {open_to_all, true}, {under_open, true}, {under_sticky, false}, {missing, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.string());
    EXPECT_EQ(base::bundled_assets::writable_by_others(c.root), c.writable);
  }
  // Filtering keeps the given order, which matters because earlier roots win in lookups.
  EXPECT_EQ(base::bundled_assets::trusted_roots({own, open_to_all, under_sticky, under_open}),
            (std::vector<fs::path>{own, under_sticky}));

  // A folder that belongs to another user is skipped even when only its owner can write.
  const fs::path foreign = dir.path() / "foreign" / "resources";
  fs::create_directories(foreign);
  // Giving a folder away needs root privileges, so without them the test stops here.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  EXPECT_TRUE(base::bundled_assets::writable_by_others(foreign));
  // This path does not exist, yet it is reported because of the folder above it. The missing path
  // in the table has no such parent and is not.
  EXPECT_TRUE(base::bundled_assets::writable_by_others(foreign / "deeper"));
}

// One process records its roots once, so every lookup case runs against one folder.
TEST(ShippedResources, LookupFallbacksAndBuildStamp) {
  // The steps build on each other: files written early stay in place and shape later lookups, so
  // reordering them changes the expected results.
  TempDir dir;
  fs::path res = dir.path() / "share";
  base::AppHandle app(base::AppConfig{.resource_dir = res, .worker_threads = 1, .blocking_threads = 1});
  base::bundled_assets::init_from_app(app);
  base::AppHandle other(base::AppConfig{.resource_dir = dir.path() / "elsewhere", .worker_threads = 1,
                                      .blocking_threads = 1});
  base::bundled_assets::init_from_app(other);  // keeps the first list
  EXPECT_EQ(base::bundled_assets::resource_roots().front(), res);

  // Blank files fall back; a file with text is returned unchanged.
  write_file(res / "third-party-notices.txt", " \n\t\n");
  write_file(res / "resources" / "third-party-license-texts.txt", "\n  MIT text  \n");
  // The notices file holds only whitespace, so the embedded text is used. The licence file sits in
  // the second root and comes back with its outer blanks and line feeds intact.
  auto licences = base::info::read_third_party_licenses();
  EXPECT_EQ(licences.notices, base::info::embedded_third_party_notices());
  EXPECT_EQ(licences.license_texts, "\n  MIT text  \n");
  // These bytes are not valid UTF-8, so the file is passed over in favour of the given fallback.
  write_file(res / "third-party-notices.txt", "\xff\xfe bad");
  EXPECT_EQ(base::info::read_bundled_text("third-party-notices.txt", "fallback"), "fallback");

  // A directory of the wanted name is skipped; the next root is tried.
  fs::create_directories(res / "user-guide-zh.md");
  // Only inequality is checked, because a development root may supply a guide of its own at this
  // point.
  EXPECT_NE(base::info::resolve_bundled_resource("user-guide-zh.md"), res / "user-guide-zh.md");
  write_file(res / "resources" / "user-guide-zh.md", "# guide");
  EXPECT_EQ(base::info::resolve_bundled_resource("user-guide-zh.md"), res / "resources" / "user-guide-zh.md");

  // Build stamp: trimmed non-empty lines joined by single spaces.
  EXPECT_EQ(base::bundled_assets::read_bundled_sidecar_build_stamp(), std::nullopt);
  EXPECT_FALSE(base::info::build_app_build_info(std::nullopt, std::nullopt).bundled_sidecar_build.has_value());
  // A blank stamp counts as absent, so the CUDA folder's stamp is read. Its lines trim to "v2", ""
  // and "build 9"; the empty one is dropped and the rest join as "v2 build 9".
  write_file(res / "bundled-asr/kerno-asr-sidecar/sidecar-build-stamp.txt", "  \n");
  write_file(res / "bundled-asr/kerno-asr-sidecar-cuda/sidecar-build-stamp.txt", " v2 \n\n build 9 \n");
  EXPECT_EQ(base::bundled_assets::read_bundled_sidecar_build_stamp(), "v2 build 9");
  // With text in it, the standard engine's stamp wins although the CUDA stamp is still there.
  write_file(res / "bundled-asr/kerno-asr-sidecar/sidecar-build-stamp.txt", "std-1\n");
  auto info = base::info::build_app_build_info(std::nullopt, fs::path("/x/kerno.sqlite3"));
  EXPECT_EQ(info.bundled_sidecar_build, "std-1");
  EXPECT_EQ(info.app_data_root, std::nullopt);
  EXPECT_EQ(info.db_path, "/x/kerno.sqlite3");
  Json j = info;
  // Comparing the start of the dump pins both the key names and their order; the 60 characters end
  // inside the identifier's value.
  EXPECT_EQ(j.dump().substr(0, 60), R"({"productName":"Kerno","version":"1.0.0","identifier":"studi)");
  EXPECT_TRUE(j["appDataRoot"].is_null());

  // Tools fall back to the bare name for a PATH lookup.
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffprobe(), fs::path("ffprobe"));

  // Tools are taken from the engine's internal folder, then the CUDA engine's; nowhere else.
  write_file(res / "bundled-asr" / "bin" / "ffprobe", "elsewhere");
  write_file(res / "ffmpeg", "elsewhere");
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffprobe(), fs::path("ffprobe"));
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffmpeg(), fs::path("ffmpeg"));
  const fs::path cuda_probe = res / "bundled-asr/kerno-asr-sidecar-cuda/_internal/ffprobe";
  write_file(cuda_probe, "cuda");
  // At this point only the CUDA engine has the tool. Once the standard engine's copy is written
  // below, that one takes precedence.
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffprobe(), cuda_probe);
  const fs::path probe = res / "bundled-asr/kerno-asr-sidecar/_internal/ffprobe";
  write_file(probe, "cpu");
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffprobe(), probe);
  // A directory with the tool's name does not end the search, which goes on to the same engine
  // folder under the next root.
  fs::create_directories(res / "bundled-asr/kerno-asr-sidecar/_internal/ffmpeg");  // not a file
  write_file(res / "resources/bundled-asr/kerno-asr-sidecar/_internal/ffmpeg", "next root");
  EXPECT_EQ(base::bundled_assets::resolve_bundled_ffmpeg(), res / "resources/bundled-asr/kerno-asr-sidecar/_internal/ffmpeg");
}

TEST(ShippedResources, EmbeddedTextsHaveTheirTitles) {
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // text begins with the title.
  EXPECT_EQ(base::info::embedded_third_party_notices().rfind("第三方组件声明（Third-Party Notices）", 0), 0u);
  EXPECT_EQ(base::info::embedded_third_party_license_texts().rfind("许可正文（License Texts）", 0), 0u);
  EXPECT_NE(base::info::embedded_third_party_notices().find(std::string(72, '-')), std::string::npos);
}

}  // namespace
}  // namespace kerno
