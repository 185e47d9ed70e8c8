// The LLM connection: endpoint rules, models URL, key lookup and the two resolutions.
#include <gtest/gtest.h>

#include "llm/config.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/secret_store.hpp"

namespace kerno::llm::config {
namespace {

using testing::postprocess_env;
using testing::ScopedEnv;

// Both texts are compared in full, so a change of wording in the endpoint parser must be made here
// too. This one covers addresses that parse but have a refused scheme or host: ftp and ws, plain
// HTTP without the switch, and plain HTTP to a host outside the accepted loopback names.
constexpr const char* kHttpsOnly = "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。";
// Expected when no usable URL can be read at all: empty text, a host without a scheme, or a scheme
// without a host.
constexpr const char* kInvalid = "自动标点服务地址无效，请检查 API 基址。";

// One table covers accepted and refused base URLs. A bare host gains /v1/chat/completions, while a
// path ending in a version such as /api/v3 gains only /chat/completions, so the version is not
// doubled.
TEST(PostprocessEndpoint, BaseUrlsBecomeChatCompletionsUrls) {
  struct Case {
    const char* base;
    bool insecure;
    std::string expected;  // the URL, or the error text
  };
  const Case cases[] = {
      {"https://api.example.com", false, "https://api.example.com/v1/chat/completions"},
      {"  https://api.example.com/  ", false, "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com//", false, "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1", false, "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/", false, "https://api.example.com/v1/chat/completions"},
      // A full chat URL stays as typed, trailing slash included.
      {"https://api.example.com/v1/chat/completions/", false, "https://api.example.com/v1/chat/completions/"},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1", false,
       "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions"},
      {"https://ark.example.com/api/v3", false, "https://ark.example.com/api/v3/chat/completions"},
      // Only the path changes; host names are lower-cased as URL parsing does.
      {"HTTPS://API.Example.com:8443/v1?x=1", false, "https://api.example.com:8443/v1/chat/completions?x=1"},
      {"http://127.0.0.1:11434/v1", true, "http://127.0.0.1:11434/v1/chat/completions"},
      {"http://localhost:11434", true, "http://localhost:11434/v1/chat/completions"},
      {"http://[::1]:11434/v1", true, "http://[::1]:11434/v1/chat/completions"},
      {"https://localhost/v1", false, "https://localhost/v1/chat/completions"},
      {"http://127.0.0.1:11434/v1", false, kHttpsOnly},
      {"http://127.0.0.2:11434/v1", true, kHttpsOnly},
      {"http://192.168.1.5:11434/v1", true, kHttpsOnly},
      {"http://localhost.:11434/v1", true, kHttpsOnly},
      {"ftp://api.example.com/v1", false, kHttpsOnly},
      {"ws://api.example.com/v1", true, kHttpsOnly},
      {"", false, kInvalid},
      {"api.example.com/v1", false, kInvalid},
      {"https://", false, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto got = parse_postprocess_endpoint(c.base, c.insecure);
    // Success and failure are folded into one string, so a row that flips from one to the other
    // fails with the actual URL or message in the output.
    EXPECT_EQ(got ? *got : got.error(), c.expected);
  }
}

// The chat suffix is taken off, with or without a final slash, and /models is put on what remains.
// If no path remains, /v1 is supplied: /chat/completions becomes /v1/models, whereas /custom
// becomes /custom/models. An address that already ends in /models is not extended again, and a
// query such as ?q=1 stays at the end.
TEST(PostprocessEndpoint, ModelsUrlSitsBesideTheChatRoute) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.example/v1/chat/completions", "https://a.example/v1/models"},
      {"https://a.example/v1/chat/completions/", "https://a.example/v1/models"},
      {"https://a.example/chat/completions", "https://a.example/v1/models"},
      {"https://a.example/api/v3/chat/completions?q=1", "https://a.example/api/v3/models?q=1"},
      {"https://a.example/v1/models/", "https://a.example/v1/models"},
      {"https://a.example/", "https://a.example/v1/models"},
      {"https://a.example/custom", "https://a.example/custom/models"},
  };
  for (const auto& [chat, models] : cases) EXPECT_EQ(build_postprocess_models_endpoint(chat), models) << chat;
}

// Gives each test its own key store below a fresh temporary directory, so keys stored by one test
// can't satisfy a lookup in another.
class PostprocessResolve : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // This initialiser reads dir, so dir has to stay declared above it: members are initialised in
  // declaration order.
  std::filesystem::path root = dir.path() / "root";
  // Provider and model are padded with spaces on purpose, so tests that read them back also check
  // trimming. No key and no key id is set; a test that needs one adds it to the returned value.
  PostprocessRuntimeBridge bridge(std::string base, bool insecure = false) {
    PostprocessRuntimeBridge b;
    b.provider = " deepseek ";
    b.base_url = std::move(base);
    b.model = " m1 ";
    b.allow_insecure_http = insecure;
    return b;
  }
  // The assertion ends only this helper, not the calling test. A failed write is still reported,
  // but the caller carries on and may then fail again at its lookup.
  void store(const std::string& id, const std::string& key) {
    ASSERT_TRUE(secret_store::write_llm_secret(root, id, key));
  }
};

// Follows the key lookup on the request path: a typed key first, then the stored key named by the
// id, with "default" standing for an absent or refused id.
TEST_F(PostprocessResolve, BridgeTrimsAndFindsTheKey) {
  ScopedEnv env(postprocess_env());
  store("default", "stored-default");
  store("work-2", "stored-work");

  auto typed = bridge("https://api.example.com/v1");
  // A key is stored under "default" as well, so getting "typed" back proves that the key in the
  // request wins over the store and is trimmed.
  typed.api_key = "  typed  ";
  auto config = resolve_runtime_postprocess_config(typed, root);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->provider, "deepseek");
  EXPECT_EQ(config->model, "m1");
  EXPECT_EQ(config->endpoint, "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(config->api_key, "typed");

  struct Case {
    std::optional<std::string> key_id;
    const char* expected;
  };
  // Ids that could be keys or are otherwise invalid read "default".
  const Case ids[] = {{std::nullopt, "stored-default"}, {" work-2 ", "stored-work"},  {"sk-abcdef", "stored-default"},
                      {"Bearer x", "stored-default"},   {"../work-2", "stored-default"}, {std::string(49, 'a'), "stored-default"}};
  for (const auto& c : ids) {
    SCOPED_TRACE(c.key_id.value_or("<none>"));
    // A new bridge is built for each row and has no typed key, so the id alone decides which
    // stored key comes back. For example " work-2 " is trimmed and finds "stored-work", while
    // "../work-2" falls back to "stored-default" and never becomes a path.
    auto b = bridge("https://api.example.com");
    b.api_key_id = c.key_id;
    EXPECT_EQ(resolve_runtime_postprocess_config(b, root).value().api_key, c.expected);
  }

  auto unnamed = bridge("https://api.example.com");
  // A provider made only of spaces counts as missing and takes the general default name; it is not
  // an error.
  unnamed.provider = "  ";
  EXPECT_EQ(resolve_runtime_postprocess_config(unnamed, root).value().provider, "openai-compatible");
}

// Nothing is stored and bridge() sets no key, so the key seen here can only come from the
// resolver. It is supplied for plain HTTP to a loopback host with the switch on.
TEST_F(PostprocessResolve, LoopbackPlaceholderOnlyForAllowedPlainHttp) {
  ScopedEnv env(postprocess_env());
  EXPECT_EQ(resolve_runtime_postprocess_config(bridge("http://[::1]:11434", true), root).value().api_key, "zevbup");
  EXPECT_EQ(resolve_runtime_postprocess_config(bridge("http://localhost:11434/v1", true), root).value().api_key,
            "zevbup");
  // HTTPS on localhost without the switch needs a real key.
  auto https_local = resolve_runtime_postprocess_config(bridge("https://localhost/v1"), root);
  // The address itself is accepted, so this failure comes from the key lookup. Being on localhost
  // is not enough to do without a key.
  ASSERT_FALSE(https_local);
  EXPECT_EQ(https_local.error(), "本地未找到 API Key（标识：default）。请在「环境 → LLM 配置」重新填写并保存。");
}

// Pins which problem is reported when several exist. The order is base URL, model, endpoint rules,
// key, and each step below leaves a later requirement unmet to prove it.
TEST_F(PostprocessResolve, BridgeFailuresInOrder) {
  ScopedEnv env(postprocess_env());
  auto blank_url = bridge("   ");
  // With URL and model both blank, the message must name the URL, which shows that it is checked
  // first.
  blank_url.model = "";
  EXPECT_EQ(resolve_runtime_postprocess_config(blank_url, root).error(), "未配置自动标点服务地址。");
  auto blank_model = bridge("https://a.example");
  // No key is available either, so the model message shows that the model is checked before the
  // key.
  blank_model.model = " ";
  EXPECT_EQ(resolve_runtime_postprocess_config(blank_model, root).error(), "未配置自动标点模型。");
  // The plain HTTP address is refused for its scheme although the key is missing too, so endpoint
  // rules come before the key lookup.
  EXPECT_EQ(resolve_runtime_postprocess_config(bridge("http://127.0.0.1:1"), root).error(), kHttpsOnly);
  EXPECT_EQ(resolve_runtime_postprocess_config(bridge("https://a.example"), root).error(),
            "本地未找到 API Key（标识：default）。请在「环境 → LLM 配置」重新填写并保存。");
  {
    // With nothing stored, the key from the environment is used and trimmed. The braces end this
    // override before the empty file is tested; if the variable were still set, it could supply a
    // key and hide the result.
    ScopedEnv key(postprocess_env({{"KERNO_POSTPROCESS_API_KEY", "  from-env  "}}));
    EXPECT_EQ(resolve_runtime_postprocess_config(bridge("https://a.example"), root).value().api_key, "from-env");
  }
  // An empty key file is no key.
  testing::write_file(secret_store::llm_secret_path(root, "default"), "  \n");
  EXPECT_FALSE(resolve_runtime_postprocess_config(bridge("https://a.example"), root));
}

// Passing std::nullopt sends resolution to the environment variables, whose rules differ from
// those for a request: the model is not trimmed, and a loopback address brings no key of its own.
TEST_F(PostprocessResolve, EnvironmentWhenTheRequestCarriesNoSettings) {
  {
    ScopedEnv env(postprocess_env());
    EXPECT_EQ(resolve_postprocess_config(std::nullopt, root).error(),
              "未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 KERNO_POSTPROCESS_BASE_URL。");
  }
  {
    ScopedEnv env(postprocess_env({{"KERNO_POSTPROCESS_BASE_URL", "https://a.example"}}));
    EXPECT_EQ(resolve_postprocess_config(std::nullopt, root).error(), "未配置自动标点模型：请设置 KERNO_POSTPROCESS_MODEL。");
  }
  {
    // A base URL that is set but empty is told apart from one that is not set: it reaches the
    // endpoint parser and gets the invalid-address message, not the hint to configure a
    // connection.
    ScopedEnv env(postprocess_env({{"KERNO_POSTPROCESS_BASE_URL", ""}, {"KERNO_POSTPROCESS_MODEL", "m"}}));
    EXPECT_EQ(resolve_postprocess_config(std::nullopt, root).error(), kInvalid);
  }
  store("envkey", "stored-env");
  struct Case {
    const char* insecure;
    bool accepted;
  };
  // The switch accepts "1" and "true" in either case shown. It is not trimmed, so " 1" leaves it
  // off, and "yes" does not count.
  const Case switches[] = {{"1", true}, {"TRUE", true}, {"true", true}, {"yes", false}, {"0", false}, {" 1", false}};
  for (const auto& c : switches) {
    SCOPED_TRACE(c.insecure);
    // The override lives for one pass of the loop, so each switch value is tried alone. The padded
    // key id shows that ids are trimmed here even though the model is not.
    ScopedEnv env(postprocess_env({{"KERNO_POSTPROCESS_BASE_URL", "http://127.0.0.1:11434"},
                                   {"KERNO_POSTPROCESS_MODEL", " qwen "},
                                   {"KERNO_POSTPROCESS_API_KEY_ID", " envkey "},
                                   {"KERNO_POSTPROCESS_ALLOW_INSECURE_HTTP", c.insecure}}));
    auto config = resolve_postprocess_config(std::nullopt, root);
    // The address is plain HTTP, so the switch alone decides between success and failure. The
    // message prints whichever side the result holds.
    ASSERT_EQ(config.has_value(), c.accepted) << (config ? config->endpoint : config.error());
    if (!c.accepted) continue;
    EXPECT_EQ(config->provider, "openai-compatible");
    EXPECT_EQ(config->model, " qwen ");  // the environment's model is taken as it is
    EXPECT_EQ(config->endpoint, "http://127.0.0.1:11434/v1/chat/completions");
    // No loopback placeholder on this path: the stored key of the id.
    EXPECT_EQ(config->api_key, "stored-env");
  }
}

// Covers decoding of the request's settings: snake_case and camelCase names both work, also inside
// prompt_overrides, and the unknown field "other" is ignored.
TEST(PostprocessBridgeDecode, KeysAliasesAndTypes) {
  auto full = PostprocessRuntimeBridge::from_json(Json::parse(
      R"({"provider":"p","base_url":"u","model":"m","api_key":"k","api_key_id":null,"allow_insecure_http":true,)"
      R"("prompt_overrides":{"auto_punctuate_system":" s ","autoPunctuateInstructions":null},"other":1})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->base_url, "u");
  EXPECT_EQ(full->api_key, "k");
  // An explicit null is allowed for the key id and reads as absent. The table below shows that
  // null for apiKey is refused, so the two optional fields don't behave alike.
  EXPECT_FALSE(full->api_key_id);
  EXPECT_TRUE(full->allow_insecure_http);
  ASSERT_TRUE(full->prompt_overrides);
  // Decoding keeps the spaces around the override, so any trimming has to happen where the text is
  // used.
  EXPECT_EQ(full->prompt_overrides->auto_punctuate_system, " s ");
  EXPECT_FALSE(full->prompt_overrides->auto_punctuate_instructions);

  // Errors name the camelCase field even when the other spelling was sent. baseUrl and base_url
  // are one field, so giving both is a duplicate even with different values; neither silently
  // wins.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"provider":"p","model":"m"})", "missing field `baseUrl`"},
      {R"({"provider":"p","baseUrl":"u","model":"m","apiKey":null})", "invalid type: null, expected a string"},
      {R"({"provider":"p","baseUrl":"u","base_url":"v","model":"m"})", "duplicate field `baseUrl`"},
      {R"({"provider":"p","baseUrl":"u","model":"m","allowInsecureHttp":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [text, error] : refused) {
    auto decoded = PostprocessRuntimeBridge::from_json(Json::parse(text));
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

}  // namespace
}  // namespace kerno::llm::config
