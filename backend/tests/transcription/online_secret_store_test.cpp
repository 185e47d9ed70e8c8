// The online API-key files and their four commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "llm/config.hpp"
#include "support/test_support.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_secret_store.hpp"

namespace kerno::transcription::online_api_key_cmd {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Exercises storing, reading, checking and deleting API keys kept as one small file per id.
// Fixture tests call the commands on a temporary data root, then look at file contents, permission
// bits and leftovers; others feed the JSON decoders, go through the dispatcher, or try the id rule
// alone. A key file can have two companions, `<id>.host` naming the host it may be sent to and a
// `<id>.keyring` marker, and saving and deleting must keep them in step. Order matters within the
// tests: what one save records decides what a later lookup may return.
unsigned mode_of(const fs::path& p) {
  // Zeroed so that a failed stat, which the EXPECT reports without stopping, yields mode 0 instead
  // of stack garbage.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits: a private regular file has st_mode 0100600 and comes back
  // as 0600, so files and folders compare with plain permission values.
  return st.st_mode & 07777;
}

class KeyStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are initialised in declaration order, and both paths are built from dir, so dir has to
  // stay declared above state.
  DbState state{dir.path() / "root", dir.path() / "root" / "kerno.sqlite3", nullptr};
  fs::path folder() const { return state.app_data_root / "secrets" / "stt-online"; }
};

TEST_F(KeyStoreTest, SaveTrimsWritesPrivatelyAndAnswersTheId) {
  // The padding must go before the write: "  abc  " is stored as exactly three bytes, with no
  // newline added.
  auto saved = stt_save_api_key(state, {std::string("iflytek-api-key"), "  abc  "});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json("iflytek-api-key"));
  const fs::path file = folder() / "iflytek-api-key.key";
  EXPECT_EQ(testing::read_file(file), "abc");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  // The parent folder is checked as well, since the first save has to create both levels and each
  // must be closed to group and others.
  EXPECT_EQ(mode_of(state.app_data_root / "secrets"), 0700u);
  // Only the key file is left behind: no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

  // The second key is shorter on purpose: overwriting "abc" in place without truncation would
  // leave "zbc".
  ASSERT_TRUE(stt_save_api_key(state, {std::string("iflytek-api-key"), "z"}));
  EXPECT_EQ(testing::read_file(file), "z");
  EXPECT_EQ(online_secret_store::read_stt_secret(state.app_data_root, "iflytek-api-key").value(), "z");
}

TEST_F(KeyStoreTest, InvalidIdsAddressTheDefaultKey) {
  // These ids must fall back to "default" instead of failing: absent, blank, an inner space, a
  // dot, a slash, 49 characters, non-ASCII letters. "sk-abc" uses only characters that are
  // accepted in "ok_id-1", so neither its length nor its character set explains its refusal.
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
  // 48 characters is the longest id accepted; the 49 in the table above is the first length that
  // falls back.
  EXPECT_EQ(stt_save_api_key(state, {std::string(48, 'a'), "k"}).value(), Json(std::string(48, 'a')));
  // Outer spaces are trimmed before the rule is applied, so this id is kept under its trimmed form
  // and does not become "default".
  EXPECT_EQ(stt_save_api_key(state, {std::string(" ok_id-1 "), "k"}).value(), Json("ok_id-1"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::ranges::sort(names);
  // Ten saves under unusable ids overwrite one default.key; with the two valid ids that makes
  // exactly three files and no companions.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(48, 'a') + ".key", "default.key", "ok_id-1.key"}));
  // This is where "../x" would have landed had it been joined to the key folder as it stands.
  EXPECT_FALSE(fs::exists(state.app_data_root / "secrets" / "x.key"));
}

TEST_F(KeyStoreTest, EmptyKeyIsRefusedAndTouchesNothing) {
  // The key is blank once trimmed, and the refusal must come before any folder is created, which
  // the last check of this test proves.
  auto saved = stt_save_api_key(state, {std::nullopt, " \t "});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "API Key 为空，无法保存。");
  EXPECT_FALSE(fs::exists(state.app_data_root / "secrets"));
}

TEST_F(KeyStoreTest, ReadHasAndDelete) {
  namespace secrets = online_secret_store;
  // A key that was never saved is a successful answer holding nullopt; the error branch is kept
  // for files that exist but cannot be used.
  EXPECT_EQ(secrets::read_stt_secret(state.app_data_root, "nope").value(), std::nullopt);
  EXPECT_EQ(stt_has_stored_api_key(state, {std::string("nope")}).value(), Json(false));
  fs::create_directories(folder());
  testing::write_file(folder() / "blank.key", "  \n");
  EXPECT_EQ(secrets::read_stt_secret(state.app_data_root, "blank").value(), std::nullopt);
  // The check goes by the presence of the file and not its content: "  \n" counts as stored here
  // although reading it just gave no key.
  EXPECT_EQ(stt_has_stored_api_key(state, {std::string("blank")}).value(), Json(true));
  // Neither byte can occur in valid UTF-8. Such a file must surface as an error, not be mistaken
  // for a missing key.
  testing::write_file(folder() / "bad.key", "\xff\xfe");
  auto bad = secrets::read_stt_secret(state.app_data_root, "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("无法读取本地 API Key：")) << bad.error();

  // Saving removes the marker of that id only; deleting removes key and marker.
  testing::write_file(folder() / "a.keyring", "");
  // The marker of b is the control: it shows that saving a does not sweep the whole folder.
  testing::write_file(folder() / "b.keyring", "");
  ASSERT_TRUE(stt_save_api_key(state, {std::string("a"), "secret"}));
  EXPECT_FALSE(fs::exists(folder() / "a.keyring"));
  EXPECT_TRUE(fs::exists(folder() / "b.keyring"));
  // The save above removed this marker, so it is put back to give the delete something to remove.
  testing::write_file(folder() / "a.keyring", "");
  EXPECT_EQ(stt_delete_api_key(state, {std::string("a")}).value(), Json(nullptr));
  EXPECT_FALSE(fs::exists(folder() / "a.key"));
  EXPECT_FALSE(fs::exists(folder() / "a.keyring"));
  // Deleting is idempotent: an id without files gives the same null answer as a real removal.
  EXPECT_EQ(stt_delete_api_key(state, {std::string("never-saved")}).value(), Json(nullptr));

  // An id that breaks the rule deletes the default key, nothing outside the folder.
  testing::write_file(state.app_data_root / "secrets" / "outside.key", "keep");
  // The default key has to exist first; its disappearance is what shows where the delete for
  // "../outside" was redirected.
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
  // Both spellings of a field are accepted, and using both at once counts as a duplicate. Unknown
  // fields are ignored, a null id equals an absent one, and an array is read by position, where
  // the third element may be left out but the second may not.
  const Case cases[] = {
      {R"({"apiKeyId":"x","apiKey":"k","other":1})", "x|k"},
      {R"({"api_key_id":"x","api_key":"k"})", "x|k"},
      {R"({"apiKeyId":null,"apiKey":"k"})", "<none>|k"},
      {R"(["x","k"])", "x|k"},
      {R"({"apiKeyId":"x"})", "missing field `apiKey`"},
      {R"({"apiKey":5})", "invalid type: integer `5`, expected a string"},
      {R"({"apiKeyId":"x","api_key_id":"y","apiKey":"k"})", "duplicate field `apiKeyId`"},
      {R"(["x"])", "invalid length 1, expected struct SttSaveApiKeyRequest with 2 or 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto req = SttSaveApiKeyRequest::from_json(Json::parse(c.json));
    // Success and failure are folded into one string, so a row that wrongly succeeds shows its id
    // and key in the mismatch.
    EXPECT_EQ(req ? req->api_key_id.value_or("<none>") + "|" + req->api_key : req.error(), c.expected);
  }
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse(R"({"api_key_id":"y"})")).value().api_key_id, "y");
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse("{}")).value().api_key_id, std::nullopt);
  EXPECT_EQ(SttKeyIdRequest::from_json(Json::parse(R"(["z"])")).value().api_key_id, "z");
  // The empty object above is fine because the id is optional by name, but the positional form
  // needs its one element.
  EXPECT_FALSE(SttKeyIdRequest::from_json(Json::parse("[]")));
}

// A key is sent only to the host (and port) of the URL it was saved for.
TEST_F(KeyStoreTest, AKeyGoesOnlyToTheHostItWasSavedFor) {
  namespace secrets = online_secret_store;
  const fs::path& root = state.app_data_root;
  // The URL is padded and has upper-case letters in its host; the record must hold only the
  // trimmed, lower-cased host, or the comparison in later lookups would miss.
  ASSERT_TRUE(stt_save_api_key(state, {std::string("default"), "sk-saved", " https://API.openai.com/v1/audio/transcriptions "}));
  EXPECT_EQ(testing::read_file(folder() / "default.host"), "api.openai.com");
  EXPECT_EQ(mode_of(folder() / "default.host"), 0600u);
  // The path differs from the one saved, which is allowed: only host and port bind the key.
  EXPECT_EQ(secrets::stt_secret_for_url(root, "default", "https://api.openai.com/v1/models").value(), "sk-saved");
  EXPECT_EQ(secrets::stt_secret_for_url(root, "default", "https://attacker.example/v1/transcribe").error(),
            "已保存的在线 STT 密钥只用于 api.openai.com，不会发送到 attacker.example。请到「环境 → 在线 STT」为当前地址重新填写并保存。");
  // The record names no port, so 8443 on the same host is a different destination.
  EXPECT_FALSE(secrets::stt_secret_for_url(root, "default", "https://api.openai.com:8443/v1"));
  // A URL that cannot be parsed must be rejected before anything is written, so the earlier
  // "sk-saved" survives.
  EXPECT_EQ(stt_save_api_key(state, {std::string("default"), "sk-x", "not a url"}).error(), "在线 STT 端点无效，无法保存密钥。");
  EXPECT_EQ(testing::read_file(folder() / "default.key"), "sk-saved");
  EXPECT_EQ(secrets::stt_secret_for_url(root, "iflytek-api-key", "https://ost-api.xfyun.cn/v2/ost/query").error(),
            "本地未找到在线 STT 密钥（标识：iflytek-api-key）。请到「环境 → 在线 STT」重新填写并保存。");

  // Deleting a key removes its host record too.
  ASSERT_TRUE(stt_delete_api_key(state, {std::string("default")}));
  EXPECT_FALSE(fs::exists(folder() / "default.host"));
}

// A key saved without a URL (as an earlier version did) goes only to a built-in provider's
// host, and is bound to it there; for any other endpoint it waits until saved again.
TEST_F(KeyStoreTest, AKeyWithoutAHostRecordGoesOnlyToABuiltInProvider) {
  namespace secrets = online_secret_store;
  const fs::path& root = state.app_data_root;
  const std::string withheld = "已保存的在线 STT 密钥未记录所属地址，不会发送到 {}。请到「环境 → 在线 STT」重新填写并保存后再使用。";
  struct Case {
    const char* name;
    const char* url;
    const char* bound;  // the host record afterwards; none: refused and left unbound
  };
  // A non-null last value means the first lookup succeeds and writes that host record. The refused
  // rows come close on purpose: the last host merely begins with "api.openai.com", so a prefix
  // comparison would let it through.
  for (const Case& c : {
           Case{"deepgram", "https://api.deepgram.com/v1/listen?model=nova-2", "api.deepgram.com"},
           Case{"iflytek", "https://ost-api.xfyun.cn/v2/ost/pro_create", "ost-api.xfyun.cn"},
           Case{"openai", "https://API.openai.com/v1/audio/transcriptions", "api.openai.com"},
           Case{"a preset host on another port", "https://api.openai.com:8443/v1", nullptr},
           Case{"a custom endpoint", "http://127.0.0.1:9000/v1", nullptr},
           Case{"a look-alike host", "https://api.openai.com.example/v1", nullptr},
       }) {
    SCOPED_TRACE(c.name);
    // Rows share one id, so the files of the previous round must go first; a leftover host record
    // would decide the lookup instead of the built-in list.
    ASSERT_TRUE(secrets::delete_stt_secret(root, "legacy"));
    ASSERT_TRUE(stt_save_api_key(state, {std::string("legacy"), "sk-legacy"}));
    ASSERT_FALSE(fs::exists(folder() / "legacy.host"));
    auto key = secrets::stt_secret_for_url(root, "legacy", c.url);
    if (c.bound) {
      EXPECT_EQ(key.value(), "sk-legacy");
      EXPECT_EQ(testing::read_file(folder() / "legacy.host"), c.bound);
      // The successful lookup has now bound the key, so from here on the record refuses other
      // hosts.
      EXPECT_FALSE(secrets::stt_secret_for_url(root, "legacy", "https://attacker.example/v1"));
      continue;
    }
    // fmt::runtime is needed because the pattern is a std::string, which fmt cannot check at
    // compile time.
    EXPECT_EQ(key.error(), fmt::format(fmt::runtime(withheld), *secrets::key_host_of(c.url)));
    EXPECT_FALSE(fs::exists(folder() / "legacy.host"));
    // Saved again for that endpoint, it goes there.
    ASSERT_TRUE(stt_save_api_key(state, {std::string("legacy"), "sk-again", std::string(c.url)}));
    EXPECT_EQ(secrets::stt_secret_for_url(root, "legacy", c.url).value(), "sk-again");
  }
}

TEST(KeyCommands, ThroughTheDispatcher) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  // The steps share one home folder and build on each other: the key saved here under "default" is
  // the one the last check has to find.
  auto saved = testing::invoke(home.path(), "stt_save_api_key", R"({"req":{"apiKeyId":"default","apiKey":" s3 "}})", env);
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_EQ(Json::parse(saved.out), Json("default"));
  EXPECT_EQ(testing::read_file(testing::data_root_for(home.path()) / "secrets" / "stt-online" / "default.key"), "s3");
  // No command hands a stored key back.
  auto read = testing::invoke(home.path(), "stt_read_api_key", R"({"req":{}})", env);
  EXPECT_EQ(read.exit_code, 1);
  EXPECT_EQ(read.out.find("s3"), std::string::npos) << read.out;
  auto missing = testing::invoke(home.path(), "stt_save_api_key", R"({"req":{"apiKeyId":"x"}})", env);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("missing field `apiKey`"), std::string::npos) << missing.out;
  auto deleted = testing::invoke(home.path(), "stt_delete_api_key", R"({"req":{"apiKeyId":"nothing-here"}})", env);
  EXPECT_EQ(deleted.exit_code, 0) << deleted.out;
  EXPECT_EQ(Json::parse(deleted.out), Json(nullptr));
  // A null id means "default", and the delete of "nothing-here" must not have touched it, hence
  // true.
  auto has = testing::invoke(home.path(), "stt_has_stored_api_key", R"({"req":{"apiKeyId":null}})", env);
  EXPECT_EQ(Json::parse(has.out), Json(true));
}

TEST(SecretAccountId, Rule) {
  using utils::secret_file_store::is_valid_secret_account_id;
  EXPECT_TRUE(is_valid_secret_account_id("iflytek-api-secret"));
  EXPECT_TRUE(is_valid_secret_account_id("\u3000A_1\u3000"));  // Unicode white space trimmed
  // The backtick and the at sign sit directly before 'a' and 'A' in ASCII, so they catch a range
  // check that is off by one.
  EXPECT_FALSE(is_valid_secret_account_id("a`b"));
  EXPECT_FALSE(is_valid_secret_account_id("a@b"));
  EXPECT_FALSE(is_valid_secret_account_id(std::string(49, 'x')));
}

}  // namespace
}  // namespace kerno::transcription::online_api_key_cmd
