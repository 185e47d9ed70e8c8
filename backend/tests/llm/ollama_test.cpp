// Local Ollama detection: the model list, the configured model, and the loopback-only rule.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/ollama.hpp"
#include "llm/postprocess_harness.hpp"

namespace kerno::llm::ollama {
namespace {

using testing::FakeOllama;

// The wanted name is trimmed and compared with case. Without a tag it matches any installed tag,
// so qwen2.5 finds qwen2.5:7b, but the part before the colon must match in full, so qwen2 does
// not. With a tag, the tag must agree, except that mistral:latest also finds the untagged mistral.
TEST(OllamaModelInstalled, MatchingRules) {
  const std::vector<std::string> names = {"llama3:latest", "qwen2.5:7b", "mistral"};
  const std::pair<const char*, bool> cases[] = {
      {"llama3", true},          {"llama3:latest", true}, {"qwen2.5", true},  {"Qwen2.5", false},
      {"mistral:latest", true},  {" qwen2.5:7b ", true},  {"qwen2", false},   {"", false},
      {"llama3:8b", false},
  };
  for (const auto& [model, installed] : cases) EXPECT_EQ(ollama_model_installed(names, model), installed) << model;
  EXPECT_FALSE(ollama_model_installed({}, "llama3"));
}

TEST(OllamaDetect, AnswersByWhatTheServerSays) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> model;
    std::string expected;  // the whole answer
  };
  // Only entries with a string name are counted, so {"size":1} gives 0 and {"name":7} is left out.
  // The qwen flag accepts a longer tag such as 7b-instruct but not the bare qwen2.5. The
  // hasConfiguredModel key is absent without a model and on HTTP 500; a blank model also omits it
  // once a list was read, yet gets false when the body cannot be parsed.
  const Case cases[] = {
      {"no models", 200, R"({"models":[]})", std::nullopt,
       R"({"reachable":true,"modelCount":0,"hasQwen257b":false,"message":"Ollama 已运行，尚未 pull 模型。建议：ollama pull qwen2.5:7b"})"},
      {"no models, model given", 200, R"({"models":[{"size":1}]})", "m",
       R"({"reachable":true,"modelCount":0,"hasQwen257b":false,"hasConfiguredModel":false,"message":"Ollama 已运行，尚未 pull 模型。建议：ollama pull qwen2.5:7b"})"},
      {"plain text", 200, "Ollama is running", " ",
       R"({"reachable":true,"modelCount":0,"hasQwen257b":false,"hasConfiguredModel":false,"message":"Ollama 已响应，但模型列表解析失败。"})"},
      {"configured model present", 200, R"({"models":[{"name":"qwen2.5:7b-instruct"},{"name":"llama3:latest"}]})",
       "llama3",
       R"({"reachable":true,"modelCount":2,"hasQwen257b":true,"hasConfiguredModel":true,"message":"Ollama 就绪，已安装 2 个模型（含当前模型 llama3）。"})"},
      {"configured model missing", 200, R"({"models":[{"name":"llama3:latest"}]})", "Qwen2.5",
       R"({"reachable":true,"modelCount":1,"hasQwen257b":false,"hasConfiguredModel":false,"message":"Ollama 已运行（1 个模型），但未找到模型「Qwen2.5」。请 ollama pull 或修改模型 ID。"})"},
      {"blank model, qwen present", 200, R"({"models":[{"name":"qwen2.5:7b"}]})", "  ",
       R"({"reachable":true,"modelCount":1,"hasQwen257b":true,"message":"Ollama 就绪，已安装 1 个模型（含 qwen2.5:7b）。"})"},
      {"no model, no qwen", 200, R"({"models":[{"name":"qwen2.5"},{"name":7}]})", std::nullopt,
       R"({"reachable":true,"modelCount":1,"hasQwen257b":false,"message":"Ollama 就绪（1 个模型）。建议 pull qwen2.5:7b 或填写已安装的模型 ID。"})"},
      {"server error", 500, "boom", "m",
       R"({"reachable":false,"modelCount":0,"hasQwen257b":false,"message":"Ollama 返回 HTTP 500。"})"},
  };
  FakeOllama ollama;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One fake serves all the cases, so status and body are both set each time and nothing carries
    // over.
    ollama.tags_status = c.status;
    ollama.tags_body = c.body;
    // The spaces around the address check that it is trimmed before use.
    EXPECT_EQ(detect_ollama_tags(" " + ollama.tags_url() + " ", c.model).to_json().dump(), c.expected);
  }
}

TEST(OllamaDetect, OnlyLoopbackHttpIsFetched) {
  FakeOllama ollama;
  const std::string refused = "Ollama 检测地址必须是本机（127.0.0.1、localhost 或 [::1]）上的 http(s) 地址。";
  // Covers a foreign host, an address in the loopback block that is not one of the three accepted
  // hosts, other schemes even on loopback, and text that is no address. All get the same message.
  for (const char* url : {"http://169.254.169.254/latest/meta-data", "http://127.0.0.2:11434/api/tags",
                          "file:///etc/passwd", "ftp://127.0.0.1/api/tags", "not a url"}) {
    auto r = detect_ollama_tags(std::string(url), std::nullopt);
    EXPECT_FALSE(r.reachable) << url;
    EXPECT_EQ(r.message, refused) << url;
  }
  // A redirect is an answer, not followed.
  FakeOllama elsewhere;
  // The redirect target is itself a loopback address that would pass the check, so only the
  // refusal to follow redirects keeps its count at zero.
  ollama.redirect_to = elsewhere.tags_url();
  auto redirected = detect_ollama_tags(ollama.tags_url(), std::nullopt);
  EXPECT_EQ(redirected.message, "Ollama 返回 HTTP 302。");
  EXPECT_EQ(elsewhere.request_count(), 0u);
  EXPECT_EQ(ollama.request_count(), 1u);
}

TEST(OllamaDetect, ServerDownThroughTheCommand) {
  testing::PostprocessHarness h;
  const std::string url = "http://localhost:" + std::to_string(testing::closed_loopback_port()) + "/api/tags";
  auto answer = h.call("ollama_detect_status", Json{{"req", {{"tags_url", url}, {"model", nullptr}}}});
  // A server that is down is still a resolved answer with reachable false, not a failed command.
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value["reachable"], false);
  EXPECT_FALSE(answer.value.contains("hasConfiguredModel"));
  // Only the start is compared, because the detail at the end is the transport's own text.
  EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
      "未检测到 Ollama 服务（" + url + "）。请安装并启动 Ollama，或执行 ollama serve。详情："))
      << answer.value.dump();
}

}  // namespace
}  // namespace kerno::llm::ollama
