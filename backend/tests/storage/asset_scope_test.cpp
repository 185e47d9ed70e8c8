// Media opened to the asset protocol at start, after a media base change and per import.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/asset_access.hpp"
#include "bridge/asset_protocol.hpp"
#include "storage/asset_scope.hpp"
#include "storage/bootstrap.hpp"
#include "storage/media_base/dir.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::storage::asset_scope {
namespace {

namespace fs = std::filesystem;
using base::asset_access::scope;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The scope is reached without an app handle, so this asks what the asset protocol would serve
// now, whichever AppHandle a test has built.
bool servable(const fs::path& p) { return scope().resolve(p).has_value(); }

base::AppConfig config_for(const fs::path& data_dir) {
  base::AppConfig config;
  config.app_data_base_dir = data_dir;
  config.worker_threads = 1;
  config.blocking_threads = 1;
  return config;
}

TEST(AssetScope, StartAllowsMediaTreesAndEveryStoredMediumThatResolves) {
  testing::DbFixture f;
  TempDir custom;
  // The preference file in the data root names the custom media base. It has to exist before
  // registration, which then opens the projects trees of both the custom base and the data root.
  write_file(f.root() / media_base::dir::kMediaBasePrefFile, custom.path().string());
  f.add_project("p", "P");
  write_file(custom.path() / "projects" / "p" / "a.wav", "RIFF");
  write_file(f.root() / "elsewhere" / "b.wav", "RIFF");
  // Three ways to store a path: relative to the custom base, absolute and outside both projects
  // trees, and relative with no file on disk.
  f.add_file("a", "p", "A", "paired", "projects/p/a.wav");
  f.add_file("b", "p", "B", "paired", (f.root() / "elsewhere" / "b.wav").string());
  f.add_file("gone", "p", "G", "paired", "projects/p/gone.wav");
  // Neither later.wav nor c.wav gets a row in files, so they can become servable only because
  // their whole projects tree is opened.
  write_file(custom.path() / "projects" / "q" / "later.wav", "RIFF");
  write_file(f.root() / "projects" / "r" / "c.wav", "RIFF");
  ASSERT_FALSE(servable(custom.path() / "projects" / "q" / "later.wav"));

  base::AppHandle app(config_for(f.root()));
  auto r = register_project_media_asset_scope(app, f.state());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(servable(custom.path() / "projects" / "q" / "later.wav"));
  EXPECT_TRUE(servable(f.root() / "projects" / "r" / "c.wav"));
  EXPECT_TRUE(servable(f.root() / "elsewhere" / "b.wav"));
  // The preference file lies directly in the data root, which shows that only parts of the root
  // are opened, not the root itself.
  EXPECT_FALSE(servable(f.root() / media_base::dir::kMediaBasePrefFile));
  // Of the three rows, a and b resolve to files and "gone" does not, hence media_files=2. The two
  // files without rows are not counted.
  EXPECT_NE(read_file(f.root() / "logs" / "desktop.log")
                .find(fmt::format("INFO asset_scope_ok root={} media_files=2", f.root().string())),
            std::string::npos);
}

TEST(AssetScope, NoConnectionStillLogsTheLine) {
  TempDir dir;
  storage::PoolSettings settings;
  settings.size = 1;
  settings.checkout_wait = std::chrono::milliseconds(1);
  auto pool = bootstrap::bootstrap_db_at(dir.path() / "kerno.sqlite3", settings);
  ASSERT_TRUE(pool.has_value());
  // Takes the pool's only connection and keeps it to the end of the test, so the checkout during
  // registration gives up after 1 ms. Registration must still succeed and log a count of zero.
  auto held = (*pool)->get();
  ASSERT_TRUE(held.has_value());
  base::AppHandle app(config_for(dir.path()));
  ASSERT_TRUE(register_project_media_asset_scope(app, DbState{dir.path(), dir.path() / "kerno.sqlite3", *pool}));
  EXPECT_NE(read_file(dir.path() / "logs" / "desktop.log").find("media_files=0"), std::string::npos);
}

TEST(AssetScope, LaterWideningsForAMediaBaseAndAnImportedFile) {
  TempDir data, base, outside;
  base::AppHandle app(config_for(data.path()));
  write_file(base.path() / "projects" / "p" / "a.wav", "RIFF");
  write_file(outside.path() / "take.wav", "RIFF");
  allow_media_base_directory(app, base.path());
  EXPECT_TRUE(servable(base.path() / "projects" / "p" / "a.wav"));

  // Neither a missing path nor a directory widens the scope. Had the directory been allowed,
  // take.wav would already be servable, so this check has to come before the file itself is
  // allowed.
  allow_project_media_file(app, outside.path() / "missing.wav");
  allow_project_media_file(app, outside.path());
  EXPECT_FALSE(servable(outside.path() / "take.wav"));
  allow_project_media_file(app, outside.path() / "take.wav");
  EXPECT_TRUE(servable(outside.path() / "take.wav"));
}

}  // namespace
}  // namespace kerno::storage::asset_scope
