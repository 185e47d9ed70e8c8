// The LLM API-key files and their four commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "llm/config.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/secret_store.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
namespace store = llm::secret_store;

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives mode 0
// beside the failed expectation.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A folder that doesn't exist gives an empty list through the error code instead of an exception.
// Sorted, because directory order isn't fixed.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// ok() and refused() wrap the request, check which way the command ended and hand back its answer,
// so a test only compares values.
class LlmKeyStore : public ::testing::Test {
 protected:
  PostprocessHarness h;
  fs::path folder() const { return h.root() / "secrets" / "postprocess"; }
  Json ok(const std::string& command, const Json& req) {
    auto answer = h.call(command, Json{{"req", req}});
    EXPECT_TRUE(answer.resolved) << command << " " << answer.value.dump();
    return answer.value;
  }
  std::string refused(const std::string& command, const Json& req) {
    auto answer = h.call(command, Json{{"req", req}});
    EXPECT_FALSE(answer.resolved) << command << " " << answer.value.dump();
    // A rejection is normally a plain string; anything else is dumped so that the comparison shows
    // it.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
};

TEST_F(LlmKeyStore, SaveWritesOnePrivateFileWithoutLineEnd) {
  // The key is trimmed before it is written, and the answer is the id it went under, `default`
  // when none is given.
  EXPECT_EQ(ok("llm_save_api_key", {{"apiKey", "  sk-live-1 \n"}}), "default");
  const fs::path file = folder() / "default.key";
  EXPECT_EQ(read_file(file), "sk-live-1");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(h.root() / "secrets"), 0700u);
  // Replaced through a temporary file: nothing else is left behind, and the mode holds.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The snake_case spellings are accepted too, and the id is trimmed.
  EXPECT_EQ(ok("llm_save_api_key", {{"api_key", "second"}, {"api_key_id", " work-2 "}}), "work-2");
  // Saving over the file, which the test had opened to group reading (0640), must bring it back to
  // 0600.
  EXPECT_EQ(ok("llm_save_api_key", {{"apiKey", "third"}}), "default");
  EXPECT_EQ(read_file(file), "third");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"default.key", "work-2.key"}));
  // A pasted key as id stores under "default".
  EXPECT_EQ(ok("llm_save_api_key", {{"apiKey", "fourth"}, {"apiKeyId", "sk-abcdefgh"}}), "default");
  EXPECT_EQ(read_file(file), "fourth");
}

TEST_F(LlmKeyStore, BlankKeyIsRefusedAndWritesNothing) {
  EXPECT_EQ(refused("llm_save_api_key", {{"apiKey", " \t "}}), "API Key 为空，无法保存。");
  // The key is checked before any folder is created.
  EXPECT_FALSE(fs::exists(h.root() / "secrets"));
  // The message names the camelCase field even though api_key would do as well.
  EXPECT_EQ(refused("llm_save_api_key", {{"apiKeyId", "x"}}),
            "invalid args `req` for command `llm_save_api_key`: missing field `apiKey`");
}

TEST_F(LlmKeyStore, HasDeleteAndLegacyMarkers) {
  // The key folder doesn't exist yet, which means no key, not an error.
  EXPECT_EQ(ok("llm_has_stored_api_key", Json::object()), false);
  fs::create_directories(folder());
  write_file(folder() / "default.key", "");
  // An empty file counts as stored, although it reads as no key.
  EXPECT_EQ(ok("llm_has_stored_api_key", {{"apiKeyId", nullptr}}), true);
  // The read succeeds and holds nothing: value() opens the outer result, and the inner optional is
  // empty.
  EXPECT_EQ(store::read_llm_secret(h.root(), "default").value(), std::nullopt);

  write_file(folder() / "work.keyring", "");
  // Deleting works by id and clears the old marker even where there is no key file. Success
  // answers null.
  EXPECT_EQ(ok("llm_delete_api_key", {{"apiKeyId", "work"}}), nullptr);  // no key file: still fine
  EXPECT_FALSE(fs::exists(folder() / "work.keyring"));
  EXPECT_EQ(ok("llm_delete_api_key", Json::object()), nullptr);
  EXPECT_FALSE(fs::exists(folder() / "default.key"));
  // Saving removes a leftover marker of the id.
  write_file(folder() / "default.keyring", "");
  ok("llm_save_api_key", {{"apiKey", "k"}});
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"default.key"}));
}

// Moving puts the legacy key in place of the stored default, trimmed, and removes the old file.
TEST_F(LlmKeyStore, MigrateMovesALegacyIdToDefault) {
  fs::create_directories(folder());
  write_file(folder() / "default.key", "old-default");
  write_file(folder() / "sk-legacy0001.key", " legacy-key \n");
  // Nothing is moved when the id is `default` itself, blank, or has no file. Each answers false
  // and leaves the stored default as it was.
  EXPECT_EQ(ok("llm_migrate_legacy_api_key", {{"legacyApiKeyId", "default"}}), false);
  EXPECT_EQ(ok("llm_migrate_legacy_api_key", {{"legacyApiKeyId", "  "}}), false);
  EXPECT_EQ(ok("llm_migrate_legacy_api_key", {{"legacy_api_key_id", "sk-missing00"}}), false);
  EXPECT_EQ(read_file(folder() / "default.key"), "old-default");
  EXPECT_EQ(ok("llm_migrate_legacy_api_key", {{"legacyApiKeyId", " sk-legacy0001 "}}), true);
  EXPECT_EQ(read_file(folder() / "default.key"), "legacy-key");
  EXPECT_EQ(mode_of(folder() / "default.key"), 0600u);
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"default.key"}));
}

// Ids that are not one plain file name never reach outside the key folder, in the commands
// that do not check ids for validity.
TEST_F(LlmKeyStore, IdsOutsideTheFolderAreRefused) {
  fs::create_directories(h.root() / "secrets");
  write_file(h.root() / "secrets" / "victim.key", "keep");
  write_file(h.root() / "outside.key", "keep");
  write_file(folder() / "a.key", "k");
  // Seen from secrets/postprocess, `../victim` is secrets/victim.key and `../../outside` is
  // outside.key in the root, both of which exist. `a/../a` would end at a.key inside the folder,
  // yet it is refused as well, because an id must be one plain name.
  for (const char* id : {"../victim", "../../outside", "..", ".", "a/../a"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refused("llm_delete_api_key", {{"apiKeyId", id}}), "API Key 标识无效，无法定位本地密钥文件。");
    EXPECT_EQ(refused("llm_migrate_legacy_api_key", {{"legacyApiKeyId", id}}), "API Key 标识无效，无法定位本地密钥文件。");
  }
  EXPECT_EQ(read_file(h.root() / "secrets" / "victim.key"), "keep");
  EXPECT_EQ(read_file(h.root() / "outside.key"), "keep");
  EXPECT_TRUE(fs::exists(folder() / "a.key"));
  // The store's own functions refuse such ids too, without a command in front: the file is there,
  // but exists answers false.
  EXPECT_FALSE(store::llm_secret_exists(h.root(), "../victim"));
  EXPECT_FALSE(store::write_llm_secret(h.root(), "../victim", "x"));
}

TEST_F(LlmKeyStore, AKeyGoesOnlyToTheHostItWasSavedFor) {
  namespace config = llm::config;
  // Only the host is recorded from the address: spaces and path go, and capitals become small
  // letters.
  EXPECT_EQ(ok("llm_save_api_key", {{"apiKey", "sk-saved"}, {"baseUrl", " https://API.deepseek.com/v1 "}}), "default");
  EXPECT_EQ(read_file(folder() / "default.host"), "api.deepseek.com");
  EXPECT_EQ(mode_of(folder() / "default.host"), 0600u);
  // Resolves settings that name the stored id but carry no key, so the key can only come from the
  // file.
  auto to = [&](const char* base_url) {
    config::PostprocessRuntimeBridge bridge;
    bridge.base_url = base_url;
    bridge.model = "m";
    bridge.api_key_id = "default";
    return config::resolve_runtime_postprocess_config(bridge, h.root());
  };
  // Another path on the same host still gets the key.
  ASSERT_TRUE(to("https://api.deepseek.com/beta"));
  EXPECT_EQ(to("https://api.deepseek.com/beta")->api_key, "sk-saved");
  auto elsewhere = to("https://attacker.example/v1");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(),
            "已保存的 API Key 只用于 api.deepseek.com，不会发送到 attacker.example。请在「环境 → LLM 配置」为当前地址重新填写并保存。");
  // The address is checked before anything is written, so the earlier key survives.
  EXPECT_EQ(refused("llm_save_api_key", {{"apiKey", "sk-x"}, {"baseUrl", "not a url"}}), "API 基址无效，无法保存 API Key。");
  EXPECT_EQ(read_file(folder() / "default.key"), "sk-saved");
  // Saved again for the new host, the key goes there; deleting it removes its host too.
  ok("llm_save_api_key", {{"apiKey", "sk-new"}, {"baseUrl", "https://attacker.example/v1"}});
  EXPECT_EQ(to("https://attacker.example/v1")->api_key, "sk-new");
  // There is one host per key: saving for the new host has ended the old binding.
  EXPECT_FALSE(to("https://api.deepseek.com/v1"));
  ok("llm_delete_api_key", {{"apiKeyId", "default"}});
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

// A key goes to the host and port it was saved for; a record holding the host alone (as
// written before ports were kept) means the scheme's default port.
TEST_F(LlmKeyStore, AKeyIsBoundToHostAndPort) {
  // `given` tells whether the key is handed out for sent_to.
  struct Case {
    const char* saved_for;  // a base URL to save with, or "=record" written as the host record
    const char* sent_to;
    bool given;
  };
  // With https, no port and :443 are the same, so a key saved without a port goes to :443 but not
  // to :8443. A key saved for :8443 stays with that port and isn't given to the default one.
  const Case cases[] = {
      {"https://127.0.0.1:11434/v1", "https://127.0.0.1:47000/v1", false},
      {"https://127.0.0.1:11434/v1", "https://127.0.0.1:11434/v1", true},
      {"https://api.deepseek.com/v1", "https://api.deepseek.com:8443/v1", false},
      {"https://api.deepseek.com/v1", "https://api.deepseek.com:9443/v1", false},
      {"https://api.deepseek.com/v1", "https://api.deepseek.com:443/v1", true},
      {"https://api.deepseek.com:8443/v1", "https://api.deepseek.com:8443/beta", true},
      {"https://api.deepseek.com:8443/v1", "https://api.deepseek.com/v1", false},
      {"=api.deepseek.com", "https://api.deepseek.com/v1", true},
      {"=api.deepseek.com", "https://api.deepseek.com:9443/v1", false},
  };
  // Every case saves under `default` again, so the binding of the case before is replaced.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.saved_for) + " -> " + c.sent_to);
    // The record can't come from a save with an address, so the key is saved without one and the
    // record file is written by hand. `+ 1` skips the `=` mark.
    if (c.saved_for[0] == '=') {
      ok("llm_save_api_key", {{"apiKey", "sk-bound"}});
      write_file(folder() / "default.host", c.saved_for + 1);
    } else {
      ok("llm_save_api_key", {{"apiKey", "sk-bound"}, {"baseUrl", c.saved_for}});
    }
    llm::config::PostprocessRuntimeBridge bridge;
    bridge.base_url = c.sent_to;
    bridge.model = "m";
    bridge.api_key_id = "default";
    auto resolved = llm::config::resolve_runtime_postprocess_config(bridge, h.root());
    // On success the message shows the key, on failure the error, since reading the wrong one of
    // the two isn't allowed.
    EXPECT_EQ(resolved.has_value(), c.given) << (resolved ? resolved->api_key : resolved.error());
    if (resolved) EXPECT_EQ(resolved->api_key, "sk-bound");
    else EXPECT_TRUE(resolved.error().starts_with("已保存的 API Key 只用于 ")) << resolved.error();
  }
}

// Keys saved without a host (by an earlier version, or moved from a legacy id) are bound to the
// host of their first use and go nowhere else afterwards.
TEST_F(LlmKeyStore, AKeyWithoutAHostIsBoundToItsFirstHost) {
  namespace config = llm::config;
  // Written straight to disk, so neither key has a .host file beside it.
  fs::create_directories(folder());
  write_file(folder() / "sk-legacy0002.key", "legacy-key");
  write_file(folder() / "older.key", "older-key");
  // The first key reaches `default` through the move; `older` stays under its own id. Both must
  // behave alike.
  EXPECT_EQ(ok("llm_migrate_legacy_api_key", {{"legacyApiKeyId", "sk-legacy0002"}}), true);
  auto to = [&](const char* id, const char* base_url) {
    config::PostprocessRuntimeBridge bridge;
    bridge.base_url = base_url;
    bridge.model = "m";
    bridge.api_key_id = id;
    return config::resolve_runtime_postprocess_config(bridge, h.root());
  };
  for (const char* id : {"default", "older"}) {
    SCOPED_TRACE(id);
    // Resolving the settings is already the first use: it writes the record without any request
    // being sent.
    auto first = to(id, "https://api.deepseek.com/v1");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(read_file(folder() / (std::string(id) + ".host")), "api.deepseek.com");
    // The second call must find the record that the first one wrote.
    auto elsewhere = to(id, "https://attacker.example/v1");
    ASSERT_FALSE(elsewhere);
    EXPECT_TRUE(elsewhere.error().starts_with("已保存的 API Key 只用于 api.deepseek.com，不会发送到 attacker.example。"))
        << elsewhere.error();
  }
}

// The same commands run through the program itself. Each call is a process of its own, so the key
// can only pass between them on disk.
TEST(LlmKeyCommands, ThroughTheExecutable) {
  TempDir home;
  auto saved = invoke(home.path(), "llm_save_api_key", R"({"req":{"apiKey":" k1 "}})");
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  // The answer is printed as JSON, hence the quotes and the line end.
  EXPECT_EQ(saved.out, "\"default\"\n");
  EXPECT_EQ(read_file(data_root_for(home.path()) / "secrets" / "postprocess" / "default.key"), "k1");
  // A list is taken as the request's fields by position; null for the id means `default`, whose
  // key was saved above.
  auto has = invoke(home.path(), "llm_has_stored_api_key", R"({"req":[null]})");
  EXPECT_EQ(has.out, "true\n");
  // A plain string can't be read as the request, and the program reports that with exit code 1.
  auto bad = invoke(home.path(), "llm_has_stored_api_key", R"({"req":"x"})");
  EXPECT_EQ(bad.exit_code, 1);
}

}  // namespace
}  // namespace kerno::testing
