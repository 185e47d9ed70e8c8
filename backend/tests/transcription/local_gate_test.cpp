// The local gate's rules: the loopback URL, the health document and the capability
// directory.
#include <gtest/gtest.h>

#include "transcription/local_gate.hpp"

namespace kerno::transcription {
namespace {

using namespace transcription::local_gate;

// Feeds URLs, health documents, language choices and capability directories to the local gate and
// compares the outcome, mostly word for word with the message the user sees. The health and
// language tables start from a document that passes and apply one row's changes to it, so a
// refusal comes from those changes. An outcome is reduced to "pass" or the error text, which lets
// a row hold a single expected string.
constexpr const char* kLoopback = "本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。";
constexpr const char* kNotReady =
    "本机 ASR 模型尚未就绪：请在「环境 → 本机 ASR」点「一键准备本机 ASR」，或重启应用以重新复制内置模型。";

// This baseline has to pass by itself. The configured and loaded model ids are equal on purpose,
// since rows that change one of them test the mismatch.
Json healthy() {
  return Json::parse(R"({"service":"kerno-asr","status":"ok","transcription_mode":"funasr","ffmpeg_ok":true,
    "selected_model_ready":true,"funasr_model_id":"m/a","funasr_loaded_model_id":"m/a","model_memory_matches_config":true})");
}

// Takes the document by value, so the caller's copy is untouched. A null in the changes removes
// the key, and removing one that is not there does nothing; a row can therefore express "absent"
// but not an explicit null.
Json with(Json j, const Json& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null()) j.erase(it.key());
    else j[it.key()] = it.value();
  }
  return j;
}

std::string refusal(const Json& health, std::optional<std::string> preferred = std::nullopt) {
  auto r = local_transcribe_gate_from_health(health, preferred);
  return r ? std::string("pass") : r.error();
}

TEST(LocalGate, OnlyTheEnginesLoopbackAddress) {
  // Host and port must both match. Trailing slashes are tolerated, but an address without a port
  // is refused, because plain HTTP would then mean port 80.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8741", true},  {"http://localhost:8741/", true},  {"http://[::1]:8741//", true},
      {"http://127.0.0.1:8742", false}, {"http://127.0.0.1", false},       {"http://192.168.1.2:8741", false},
      {"http://example.com:8741", false}, {"", false}};
  for (const auto& [url, ok] : cases) {
    auto r = validate_local_asr_base_url(url);
    EXPECT_EQ(r.has_value(), ok) << url;
    if (!r) EXPECT_EQ(r.error(), kLoopback);
  }
  EXPECT_EQ(engine_base_url(std::string("http://127.0.0.1:8741///")), "http://127.0.0.1:8741");
  // An absent address yields the engine's own, unlike the empty string, which the check above
  // refuses.
  EXPECT_EQ(engine_base_url(std::nullopt), "http://127.0.0.1:8741");
}

TEST(LocalGate, HealthRules) {
  struct Case {
    Json changes;
    std::optional<std::string> preferred;
    std::string result;
  };
  // When selected_model_ready is present it decides: false refuses even if the models are cached.
  // Only without it do the cached and ready flags count. Flags must be real booleans, so "true"
  // and 1 are refused. A blank preferred model means no preference, and " m/b " is compared
  // without its spaces. A false memory flag is overlooked when the loaded id is empty. The long
  // paraformer id, also written with a leading space, is accepted for the preferred
  // SenseVoiceSmall.
  const std::vector<Case> cases = {
      {Json::object(), std::nullopt, "pass"},
      {{{"service", "other"}}, std::nullopt, "本机 ASR 未就绪：8741 上的服务不是 kerno-asr。"},
      {{{"transcription_mode", "stub"}}, std::nullopt,
       "本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。"},
      {{{"ffmpeg_ok", "true"}}, std::nullopt,
       "未检测到 FFmpeg，无法解码音频与生成波形。请在「环境 → 本机 ASR」点「重试内置侧车」或重新安装应用。"},
      {{{"ready_for_transcribe", false}}, std::nullopt, "pass"},
      {{{"selected_model_ready", nullptr}, {"funasr_required_models_cached", true}, {"ready_for_transcribe", true}},
       std::nullopt, "pass"},
      {{{"selected_model_ready", false}, {"funasr_required_models_cached", true}}, std::nullopt, kNotReady},
      {{{"selected_model_ready", nullptr}, {"funasr_required_models_cached", false}, {"ready_for_transcribe", true}},
       std::nullopt, "所选模型尚未完全就绪。请在「环境 → 本机 ASR」点「一键准备本机 ASR」，必要时「应用并重启侧车」。"},
      {{{"selected_model_ready", 1}}, std::nullopt, kNotReady},
      {{{"model_memory_matches_config", false}}, std::nullopt,
       "侧车模型权重尚未加载到内存；请在环境页完成模型准备或等待侧车预热完成。"},
      {{{"model_memory_matches_config", false}, {"funasr_loaded_model_id", ""}}, std::nullopt, "pass"},
      {Json::object(), "  ", "pass"},
      {Json::object(), " m/b ", "侧车当前模型（m/a）与所选模型（m/b）不一致；请先在环境页「应用并重启侧车」。"},
      {{{"funasr_model_id", " iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch"},
        {"funasr_loaded_model_id", nullptr}},
       "iic/SenseVoiceSmall", "pass"},
      {{{"funasr_loaded_model_id", "m/old"}}, std::nullopt,
       "侧车正在切换模型权重，请稍候或在环境页重新「应用并重启侧车」后再转写。"},
      {{{"funasr_model_id", nullptr}, {"funasr_loaded_model_id", "x"}}, std::nullopt, "pass"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(with(healthy(), c.changes), c.preferred), c.result) << c.changes.dump();
}

TEST(LocalGate, LanguageMustBeOneTheEngineServes) {
  const std::string english_only =
      "本机 ASR 只能识别英语，无法识别所选的{}录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。";
  auto refused_as = [&](const char* name) {
    std::string text = english_only;
    // Swaps the two characters of the placeholder for the language name. The placeholder must be
    // in the text, or replace throws.
    return text.replace(text.find("{}"), 2, name);
  };
  struct Case {
    Json languages;  // null: the engine does not say
    const char* chosen;
    std::string result;
  };
  // "auto" passes as long as the engine lists at least one language and is refused for an empty
  // list. The names in the message follow the engine's order, so zh, en reads 中文、英语. A missing
  // list, or a value that is not an array, blocks nothing.
  const std::vector<Case> cases = {
      {Json::array({"en"}), "en", "pass"},
      {Json::array({"en"}), "auto", "pass"},
      {Json::array({"en"}), "zh", refused_as("中文")},
      {Json::array({"en"}), "yue", refused_as("粤语")},
      {Json::array({"en", "zh"}), "zh", "pass"},
      {Json::array({"zh", "en"}), "ja",
       "本机 ASR 只能识别中文、英语，无法识别所选的日语录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。"},
      {Json::array(), "auto",
       "本机 ASR 没有可用的识别语言，无法识别所选的自动检测语言录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。"},
      {nullptr, "zh", "pass"},
      {"en", "zh", "pass"},
  };
  for (const auto& c : cases) {
    // For the null row, with() drops recognition_languages instead of storing null.
    auto r = local_transcribe_gate_for_language(with(healthy(), {{"recognition_languages", c.languages}}), c.chosen);
    EXPECT_EQ(r ? std::string("pass") : r.error(), c.result) << c.languages.dump() << " " << c.chosen;
  }
}

TEST(LocalGate, DirectoryMustOfferAsynchronousJobs) {
  EXPECT_TRUE(local_transcribe_gate_from_directory(Json::parse(R"({"transcribe_async":"/v1/transcribe/async"})")));
  // The path must match exactly. The documents fail in turn by a missing key, the synchronous
  // path, a value that is not a string, and an array in place of an object.
  for (const char* doc : {R"({})", R"({"transcribe_async":"/v1/transcribe"})", R"({"transcribe_async":true})", "[]"}) {
    auto r = local_transcribe_gate_from_directory(Json::parse(doc));
    ASSERT_FALSE(r) << doc;
    EXPECT_TRUE(r.error().starts_with("侧车版本过旧，不支持增量转写")) << doc;
  }
}

}  // namespace
}  // namespace kerno::transcription
