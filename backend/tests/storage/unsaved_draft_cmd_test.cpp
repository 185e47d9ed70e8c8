// Drafts of unsaved edits under the data root: what is written is read back and stored as one
// file per file id, a draft that arrives after a newer one, the size cap, refused drafts, and ids
// that must never become a path.
#include "storage/unsaved_draft_cmd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
namespace draft = storage::unsaved_draft_cmd;

// The ids are lower-case hyphenated UUIDs. The upper-case form of the first one is refused in the
// last test.
constexpr const char* kFileA = "0b8f5a52-6c1e-4f3a-9d2b-2f0c7e4d1a01";
constexpr const char* kFileB = "7d1c0e9a-3b2f-4c5d-8e6f-1a2b3c4d5e6f";

// Gives a complete draft, so that tests can compare everything read back with one equality. The
// fileId inside must match the id the draft is stored under, and writtenAtMs decides which draft
// counts as newer.
Json draft_of(const std::string& file_id, double written_at_ms, const std::string& text) {
  return Json{{"projectId", "p"},
              {"fileId", file_id},
              {"fileName", "访谈.srt"},
              {"changed", Json::array({Json{{"uid", "u3"}, {"text", text}}})},
              {"order", nullptr},
              {"writtenAtMs", written_at_ms},
              {"sentOnExit", false}};
}

// Each test gets a fresh fixture with its own directory and no database pool, so these commands
// have to work from files alone.
class UnsavedDraftStore : public ::testing::Test {
 protected:
  // Must stay declared before state, whose initializer calls home.path(); members are initialized
  // in declaration order.
  TempDir home;
  DbState state{.app_data_root = home.path() / "root", .db_path = {}, .pool = nullptr};
  // Repeats the storage layout, one JSON file per id under drafts, so tests can inspect a stored
  // file or plant one themselves.
  fs::path file_of(const char* file_id) const { return state.app_data_root / "drafts" / (std::string(file_id) + ".json"); }
};

TEST_F(UnsavedDraftStore, WrittenDraftsAreReadBackAndTheLatestIsFound) {
  // An empty store is a success holding null, not an error; value() relies on that.
  EXPECT_EQ(draft::unsaved_draft_latest(state).value(), Json(nullptr));
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), Json(nullptr));
  ASSERT_TRUE(draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, 200, "旧的字")));
  ASSERT_TRUE(draft::unsaved_draft_write(state, kFileB, draft_of(kFileB, 100, "别的文件")));
  // Replaces the draft of 200 for the same file, so that file now holds 300 and the other one 100.
  ASSERT_TRUE(draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, 300, "未存的字")));

  EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), draft_of(kFileA, 300, "未存的字"));
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileB).value(), draft_of(kFileB, 100, "别的文件"));
  EXPECT_NE(read_file(file_of(kFileA)).find("未存的字"), std::string::npos);
  // Exactly mode 0600 is expected: the owner may read and write, while group and others get
  // nothing.
  EXPECT_EQ(fs::status(file_of(kFileA)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(draft::unsaved_draft_latest(state).value(), draft_of(kFileA, 300, "未存的字"));

  ASSERT_TRUE(draft::unsaved_draft_clear(state, kFileA));
  EXPECT_FALSE(fs::exists(file_of(kFileA)));
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), Json(nullptr));
  // With the draft of 300 gone, the one written at 100 becomes the latest.
  EXPECT_EQ(draft::unsaved_draft_latest(state).value(), draft_of(kFileB, 100, "别的文件"));
  EXPECT_TRUE(draft::unsaved_draft_clear(state, kFileA)) << "clearing what is gone is no failure";
}

// Writes of one file's drafts in the order they reach the server: the newest written is kept.
TEST_F(UnsavedDraftStore, TheNewestWrittenDraftIsKeptWhateverOrderTheyArriveIn) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, const char*>> arrivals;
    double kept_at;
    const char* kept_text;
  };
  // Only a strictly older draft gives way to the stored one. With 300 stored, the arrivals of 100
  // and 200 both leave it in place, while two drafts both stamped 100 end with the later arrival.
  const Case cases[] = {
      {"in order", {{100, "早"}, {200, "晚"}}, 200, "晚"},
      {"an older one lands last", {{200, "晚"}, {100, "早"}}, 200, "晚"},
      {"two late ones after the newest", {{300, "最新"}, {100, "早"}, {200, "晚"}}, 300, "最新"},
      {"written in the same millisecond", {{100, "先"}, {100, "后"}}, 100, "后"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so a newer draft left by one case would otherwise block the next.
    ASSERT_TRUE(draft::unsaved_draft_clear(state, kFileA));
    // A late, older draft is not kept, but its write still reports success.
    for (const auto& [at, text] : c.arrivals) ASSERT_TRUE(draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, at, text))) << c.what;
    EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), draft_of(kFileA, c.kept_at, c.kept_text)) << c.what;
  }
  // Once cleared (the list was saved), any draft is written again.
  ASSERT_TRUE(draft::unsaved_draft_clear(state, kFileA));
  // The last case left a draft of 100 behind. A draft of 50 would lose against it, so this write
  // shows that clearing also forgets the earlier time.
  ASSERT_TRUE(draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, 50, "保存之后")));
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), draft_of(kFileA, 50, "保存之后"));
}

TEST_F(UnsavedDraftStore, ADraftOverTheCapIsRefusedAndTheStoredOneStays) {
  ASSERT_TRUE(draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, 1, "留下的字")));
  // The text alone is as long as the cap, so the surrounding keys push the draft over it. Its time
  // of 2 is newer than the stored 1, which leaves size as the only ground for refusal.
  auto refused = draft::unsaved_draft_write(state, kFileA, draft_of(kFileA, 2, std::string(draft::kMaxDraftBytes, 'x')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), draft::kDraftTooLarge);
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), draft_of(kFileA, 1, "留下的字"));
  // A stored file over the cap (written by hand) is not read.
  write_file(file_of(kFileB), R"({"fileId":")" + std::string(kFileB) + R"(","pad":")" +
                                  std::string(draft::kMaxDraftBytes, 'y') + R"("})");
  // The planted file is valid JSON and names the right id, so only its size can make it read as no
  // draft.
  EXPECT_EQ(draft::unsaved_draft_read(state, kFileB).value(), Json(nullptr));
}

TEST_F(UnsavedDraftStore, DraftsThatAreNotAFilesDraftAreRefused) {
  // Besides values that are no object, this covers a missing fileId, the id of another file, and
  // an id that is a number.
  const Json refused[] = {Json::array({1, 2}), Json("text"), Json(nullptr), Json{{"changed", Json::array()}},
                          draft_of(kFileB, 1, "别人的"), Json{{"fileId", 7}}};
  for (const auto& value : refused) {
    auto r = draft::unsaved_draft_write(state, kFileA, value);
    ASSERT_FALSE(r) << value;
    EXPECT_EQ(r.error(), draft::kBadDraft) << value;
  }
  // The refusal has to come before any directory is created.
  EXPECT_FALSE(fs::exists(state.app_data_root / "drafts"));
  // Stored files that are not JSON, or name another file, read as no draft.
  const std::string stored[] = {"{not json", "[]", R"({"fileId":")" + std::string(kFileB) + R"("})"};
  for (const auto& text : stored) {
    write_file(file_of(kFileA), text);
    EXPECT_EQ(draft::unsaved_draft_read(state, kFileA).value(), Json(nullptr)) << text;
    EXPECT_EQ(draft::unsaved_draft_latest(state).value(), Json(nullptr)) << text;
  }
}

TEST_F(UnsavedDraftStore, OnlyFileIdsNameADraftFile) {
  // The last id is the valid one plus a NUL byte, 37 characters long. Built as a std::string it
  // keeps that byte, where a C string would end before it and look valid.
  const std::string ids[] = {"", "f1", "../prefs/media_base_dir", "/tmp/x", "0B8F5A52-6C1E-4F3A-9D2B-2F0C7E4D1A01",
                             std::string(kFileA) + "/..", std::string(kFileA) + std::string(1, '\0')};
  for (const auto& id : ids) {
    // All three commands run before the first check. The draft carries the same id as the call, so
    // a mismatch between the two cannot be what gets it refused.
    for (auto r : {draft::unsaved_draft_write(state, id, draft_of(id, 1, "x")), draft::unsaved_draft_read(state, id),
                   draft::unsaved_draft_clear(state, id)}) {
      ASSERT_FALSE(r) << id;
      EXPECT_EQ(r.error(), draft::kBadFileId) << id;
    }
  }
  // A bad id must be turned away before even the data root is created.
  EXPECT_FALSE(fs::exists(state.app_data_root));
}

}  // namespace
}  // namespace kerno::testing
