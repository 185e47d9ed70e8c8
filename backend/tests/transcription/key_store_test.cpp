// The online API-key files and their four commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "llm/config.hpp"
#include "support/test_support.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_secret_store.hpp"

namespace kerno::transcription::online_api_key_cmd {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Drives the save, read, has and delete commands against a temporary data root and checks both
// their JSON answers and the files under secrets/stt-online. The id chooses the file: a valid one
// is trimmed and names its own .key file, any other falls back to default.key. Further tests cover
// the decoding of requests, the same commands through the dispatcher, and the id rule by itself.
// Within a test the calls share one folder, so later checks depend on what earlier calls saved or
// deleted.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class KeyStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are initialised in declaration order, so dir has to stay above state, which builds its
  // paths from it.
  DbState state{dir.path() / "root", dir.path() / "root" / "kerno.sqlite3", nullptr};
  fs::path folder() const { return state.app_data_root / "secrets" / "stt-online"; }
};

TEST_F(KeyStoreTest, SaveTrimsWritesPrivatelyAndAnswersTheId) {
  auto saved = stt_save_api_key(state, {std::string("iflytek-api-key"), "  abc  "});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json("iflytek-api-key"));
  const fs::path file = folder() / "iflytek-api-key.key";
  EXPECT_EQ(testing::read_file(file), "abc");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  // The parent folder is checked as well, since the save creates both levels and neither may be
  // open to other users.
  EXPECT_EQ(mode_of(state.app_data_root / "secrets"), 0700u);
  // Only the key file is left behind: no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

  // A shorter key replaces the longer one completely; writing over "abc" without truncating would
  // leave "zbc".
  ASSERT_TRUE(stt_save_api_key(state, {std::string("iflytek-api-key"), "z"}));
  EXPECT_EQ(testing::read_file(file), "z");
  // Reading trims the id just as saving does, so both reach the same file.
  EXPECT_EQ(stt_read_api_key(state, {std::string(" iflytek-api-key ")}).value(), Json("z"));
}

TEST_F(KeyStoreTest, InvalidIdsAddressTheDefaultKey) {
  // Absent, empty and blank ids come first, then ids that break the rule. "sk-abc" has only
  // letters and a hyphen, like the accepted "iflytek-api-key", so the rule looks at more than the
  // character set. The run of 49 letters is one over the longest id allowed.
  const std::optional<std::string> ids[] = {std::nullopt,
                                            "",
                                            "   ",
                                            "sk-abc",
                                            "Bearer x",
                                            "a.b",
                                            "a/b",
                                            "../x",
                                            std::string(49, 'a'),
                                            "密钥"};
  for (const auto& id : ids) {
    SCOPED_TRACE(id.value_or("<absent>"));
    EXPECT_EQ(stt_save_api_key(state, {id, "k"}).value(), Json("default"));
  }
  // 48 characters is the longest id that keeps its own file.
  EXPECT_EQ(stt_save_api_key(state, {std::string(48, 'a'), "k"}).value(), Json(std::string(48, 'a')));
  EXPECT_EQ(stt_save_api_key(state, {std::string(" ok_id-1 "), "k"}).value(), Json("ok_id-1"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison. Three files
  // remain because the invalid ids in the loop wrote to the same default.key.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(48, 'a') + ".key", "default.key", "ok_id-1.key"}));
  // Joined to the folder as it stands, "../x" would have produced this file one level up.
  EXPECT_FALSE(fs::exists(state.app_data_root / "secrets" / "x.key"));
}

TEST_F(KeyStoreTest, EmptyKeyIsRefusedAndTouchesNothing) {
  auto saved = stt_save_api_key(state, {std::nullopt, " \t "});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "API Key 为空，无法保存。");
  // The key is refused before any folder is created.
  EXPECT_FALSE(fs::exists(state.app_data_root / "secrets"));
}

TEST_F(KeyStoreTest, ReadHasAndDelete) {
  EXPECT_EQ(stt_read_api_key(state, {std::string("nope")}).value(), Json(nullptr));
  EXPECT_EQ(stt_has_stored_api_key(state, {std::string("nope")}).value(), Json(false));
  fs::create_directories(folder());
  // A file with only white space reads as null, like a missing one, yet counts as stored: has
  // looks at the file's presence, read at its trimmed content.
  testing::write_file(folder() / "blank.key", "  \n");
  EXPECT_EQ(stt_read_api_key(state, {std::string("blank")}).value(), Json(nullptr));
  EXPECT_EQ(stt_has_stored_api_key(state, {std::string("blank")}).value(), Json(true));
  // These bytes are not valid UTF-8. Reading reports an error here instead of null, so a damaged
  // file is not mistaken for an absent key.
  testing::write_file(folder() / "bad.key", "\xff\xfe");
  auto bad = stt_read_api_key(state, {std::string("bad")});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("无法读取本地 API Key：")) << bad.error();

  // Saving removes the marker of that id only; deleting removes key and marker.
  testing::write_file(folder() / "a.keyring", "");
  testing::write_file(folder() / "b.keyring", "");
  ASSERT_TRUE(stt_save_api_key(state, {std::string("a"), "secret"}));
  EXPECT_FALSE(fs::exists(folder() / "a.keyring"));
  EXPECT_TRUE(fs::exists(folder() / "b.keyring"));
  testing::write_file(folder() / "a.keyring", "");
  EXPECT_EQ(stt_delete_api_key(state, {std::string("a")}).value(), Json(nullptr));
  EXPECT_FALSE(fs::exists(folder() / "a.key"));
  EXPECT_FALSE(fs::exists(folder() / "a.keyring"));
  // Deleting an id that has no files succeeds with null, so callers need not ask first.
  EXPECT_EQ(stt_delete_api_key(state, {std::string("never-saved")}).value(), Json(nullptr));

  // An id that breaks the rule deletes the default key, nothing outside the folder.
  testing::write_file(state.app_data_root / "secrets" / "outside.key", "keep");
  // The default key must exist for the fallback to show. "../outside" joined to the folder would
  // name the file written above, which therefore has to survive while default.key goes.
  ASSERT_TRUE(stt_save_api_key(state, {std::nullopt, "d"}));
  EXPECT_EQ(stt_delete_api_key(state, {std::string("../outside")}).value(), Json(nullptr));
  EXPECT_FALSE(fs::exists(folder() / "default.key"));
  EXPECT_EQ(testing::read_file(state.app_data_root / "secrets" / "outside.key"), "keep");
}

TEST(KeyRequests, DecodingTable) {
  struct Case {
    const char* json;
    std::string expected;  // "id|key" or the error
  };
  // Both spellings of a field are accepted, unknown fields are ignored, and an array fills the
  // fields by position. Giving both spellings of one field counts as a duplicate, reported under
  // the camel case name. A null id is the same as none, but the key is required and must be a
  // string.
  const Case cases[] = {
      {R"({"apiKeyId":"x","apiKey":"k","other":1})", "x|k"},
      {R"({"api_key_id":"x","api_key":"k"})", "x|k"},
      {R"({"apiKeyId":null,"apiKey":"k"})", "<none>|k"},
      {R"(["x","k"])", "x|k"},
      {R"({"apiKeyId":"x"})", "missing field `apiKey`"},
      {R"({"apiKey":5})", "invalid type: integer `5`, expected a string"},
      {R"({"apiKeyId":"x","api_key_id":"y","apiKey":"k"})", "duplicate field `apiKeyId`"},
      {R"(["x"])", "invalid length 1, expected struct SttSaveApiKeyRequest with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto req = SttSaveApiKeyRequest::from_json(Json::parse(c.json));
    // The + binds tighter than ?:, so a decoded request gives "id|key" and a failed one the bare
    // error text.
    EXPECT_EQ(req ? req->api_key_id.value_or("<none>") + "|" + req->api_key : req.error(), c.expected);
  }
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse(R"({"api_key_id":"y"})")).value().api_key_id, "y");
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse("{}")).value().api_key_id, std::nullopt);
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse(R"(["z"])")).value().api_key_id, "z");
  // An object may leave the id out, but an array must have its one element.
  EXPECT_FALSE(SttKeyIdRequest::from_json(Json::parse("[]")));
}

TEST(KeyCommands, ThroughTheDispatcher) {
  // The invocations below share this home, so the key saved first is the one later calls find.
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  auto saved = testing::invoke(home.path(), "stt_save_api_key", R"({"req":{"apiKeyId":"default","apiKey":" s3 "}})", env);
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_EQ(Json::parse(saved.out), Json("default"));
  // No id means the default account, where the first call stored "s3" without its spaces.
  auto read = testing::invoke(home.path(), "stt_read_api_key", R"({"req":{}})", env);
  EXPECT_EQ(Json::parse(read.out), Json("s3"));
  auto missing = testing::invoke(home.path(), "stt_save_api_key", R"({"req":{"apiKeyId":"x"}})", env);
  EXPECT_EQ(missing.exit_code, 1);
  // The decoding error is looked for in standard output, next to an exit code of 1.
  EXPECT_NE(missing.out.find("missing field `apiKey`"), std::string::npos) << missing.out;
  auto deleted = testing::invoke(home.path(), "stt_delete_api_key", R"({"req":{"apiKeyId":"nothing-here"}})", env);
  EXPECT_EQ(deleted.exit_code, 0) << deleted.out;
  EXPECT_EQ(Json::parse(deleted.out), Json(nullptr));
  // Still true, because the delete before it named another id and left the default key in place.
  auto has = testing::invoke(home.path(), "stt_has_stored_api_key", R"({"req":{"apiKeyId":null}})", env);
  EXPECT_EQ(Json::parse(has.out), Json(true));
}

TEST(SecretAccountId, Rule) {
  using llm::config::is_valid_secret_account_id;
  EXPECT_TRUE(is_valid_secret_account_id("iflytek-api-secret"));
  EXPECT_TRUE(is_valid_secret_account_id("\u3000A_1\u3000"));  // Unicode white space trimmed
  // The backtick and the at sign come directly before a and A in ASCII, so a letter range that
  // starts one too early would let them through.
  EXPECT_FALSE(is_valid_secret_account_id("a`b"));
  EXPECT_FALSE(is_valid_secret_account_id("a@b"));
  EXPECT_FALSE(is_valid_secret_account_id(std::string(49, 'x')));
}

}  // namespace
}  // namespace kerno::transcription::online_api_key_cmd
