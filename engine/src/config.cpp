/*
 * Turns environment variables into the settings of one engine run. config_from_env reads through
 * an EnvLookup, so a caller can pass process_env() or any other source of values. Values go
 * through trim and then a parser that checks the range. The first bad host, port or script value
 * ends the read with an error text, while a refused model id is recorded in the result and the run
 * goes on with the default model. The script options are read last and follow the same rules.
 */
#include "config.hpp"

#include "model_store.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdlib>

#ifndef KERNO_SYSTEM_MODEL_DIR
// Applies when the build defines no directory of its own; config_from_env copies it into
// system_model_dir, and no environment variable overrides it.
#define KERNO_SYSTEM_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

namespace kerno::engine {

namespace {

// The whole text has to be the number: from_chars stops at the first character it can't use, so
// "12x" leaves ptr short of end and is refused. Empty text, a leading "+" and a value too large
// for long give nullopt too.
std::optional<long> parse_long(std::string_view text) {
  long value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Treats unset and whitespace-only variables alike, so callers see either nullopt or trimmed,
// non-empty text.
std::optional<std::string> non_blank(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// An unset or blank variable counts as 0, which matches the ScriptOptions defaults. The upper
// bound of one hour also keeps the cast to int within range.
std::expected<int, std::string> millis(const EnvLookup& env, const char* name) {
  const auto value = non_blank(env, name);
  if (!value) return 0;
  const auto parsed = parse_long(*value);
  if (!parsed || *parsed < 0 || *parsed > 3'600'000) return std::unexpected(fmt::format("{} must be 0..3600000", name));
  return static_cast<int>(*parsed);
}

// An unset variable compares unequal to "1", so it reads as off, and so do values such as "true"
// or "yes".
bool flag(const EnvLookup& env, const char* name) { return non_blank(env, name) == "1"; }

bool is_ipv4_loopback(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  // The bound includes host.size() so that a trailing dot yields one more, empty part: "127.0.0."
  // reaches start 8, equal to its size, and parse_long then refuses the empty text.
  while (start <= host.size()) {
    const auto dot = host.find('.', start);
    const auto part = host.substr(start, dot == host.npos ? host.npos : dot - start);
    const auto value = parse_long(part);
    if (!value || *value < 0 || *value > 255) return false;
    ++parts;
    if (dot == host.npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

std::expected<ScriptOptions, std::string> script_from_env(const EnvLookup& env) {
  ScriptOptions script;
  if (auto segments = non_blank(env, "KERNO_ASR_SCRIPT_SEGMENTS")) {
    if (*segments == "1") {
      script.segments = nlohmann::json::array({
          {{"start_sec", 0.0}, {"end_sec", 2.5}, {"text", "第一段脚本语段"}},
          {{"start_sec", 3.0}, {"end_sec", 5.5}, {"text", "第二段脚本语段"}},
          {{"start_sec", 31.0}, {"end_sec", 34.0}, {"text", "第三段脚本语段"}},
      });
    } else {
      // With exceptions turned off, malformed JSON comes back as a discarded value, which is not
      // an array, so the next check covers bad syntax as well as a wrong type.
      auto parsed = nlohmann::json::parse(*segments, nullptr, false);
      if (!parsed.is_array()) return std::unexpected("KERNO_ASR_SCRIPT_SEGMENTS must be 1 or a JSON array");
      for (const auto& seg : parsed) {
        // value() throws on anything but an object, so is_object() has to come first. A missing
        // key falls back to null and fails its type check. scripted_work relies on these types
        // when it reads the segments without checking again.
        if (!seg.is_object() || !seg.value("start_sec", nlohmann::json()).is_number() ||
            !seg.value("end_sec", nlohmann::json()).is_number() || !seg.value("text", nlohmann::json()).is_string())
          return std::unexpected("KERNO_ASR_SCRIPT_SEGMENTS items need start_sec, end_sec and text");
      }
      script.segments = std::move(parsed);
    }
  }
  // All three share the range check in millis, and the first bad one ends the read with its own
  // name in the message.
  for (auto [name, target] : std::array<std::pair<const char*, int*>, 3>{
           {{"KERNO_ASR_SCRIPT_WINDOW_MS", &script.window_ms},
            {"KERNO_ASR_SCRIPT_PREPARE_STEP_MS", &script.prepare_step_ms},
            {"KERNO_ASR_SCRIPT_START_DELAY_MS", &script.start_delay_ms}}}) {
    auto value = millis(env, name);
    if (!value) return std::unexpected(value.error());
    *target = *value;
  }
  if (auto hold = non_blank(env, "KERNO_ASR_SCRIPT_WINDOW_HOLD")) script.window_hold = std::filesystem::path(*hold);
  script.transcribe_http_500 = flag(env, "KERNO_ASR_SCRIPT_TRANSCRIBE_HTTP_500");
  // The text is split at its first colon: "E42: no audio" gives code "E42" and message "no audio".
  // With no colon, substr takes the whole text as the code and the message is the stock one.
  if (auto error = non_blank(env, "KERNO_ASR_SCRIPT_PAYLOAD_ERROR")) {
    const auto colon = error->find(':');
    script.payload_error_code = trim(error->substr(0, colon));
    script.payload_error_message = colon == std::string::npos ? "scripted failure" : trim(error->substr(colon + 1));
  }
  script.old_engine = flag(env, "KERNO_ASR_SCRIPT_OLD_ENGINE");
  script.stale_build = non_blank(env, "KERNO_ASR_SCRIPT_STALE_BUILD");
  script.health_status = non_blank(env, "KERNO_ASR_SCRIPT_HEALTH_STATUS");
  if (auto code = non_blank(env, "KERNO_ASR_SCRIPT_HEALTH_HTTP_STATUS")) {
    const auto parsed = parse_long(*code);
    if (!parsed || *parsed < 200 || *parsed > 599)
      return std::unexpected("KERNO_ASR_SCRIPT_HEALTH_HTTP_STATUS must be 200..599");
    script.health_http_status = static_cast<int>(*parsed);
  }
  if (auto log = non_blank(env, "KERNO_ASR_SCRIPT_REQUEST_LOG")) script.request_log = std::filesystem::path(*log);
  if (auto code = non_blank(env, "KERNO_ASR_SCRIPT_EXIT_CODE")) {
    const auto parsed = parse_long(*code);
    if (!parsed || *parsed < 0 || *parsed > 255) return std::unexpected("KERNO_ASR_SCRIPT_EXIT_CODE must be 0..255");
    script.exit_code = static_cast<int>(*parsed);
  }
  return script;
}

}  // namespace

// Strips spaces, tabs, carriage returns and newlines at both ends and leaves inner ones alone.
// Text made up of these alone gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

EnvLookup process_env() {
  // getenv returns a pointer into the environment, so the value is copied before it is handed on.
  // A variable set to nothing gives an empty string, not nullopt.
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// Matching is exact and case-sensitive after trimming, so "EN" or an empty value becomes "zh".
// config_from_env calls this for a variable that is set; an unset one keeps the default in
// EngineConfig.
std::string normalize_language(std::string_view value) {
  const auto trimmed = trim(value);
  for (const auto code : {"zh", "en", "ja", "ko", "yue", "auto"}) {
    if (trimmed == code) return trimmed;
  }
  return "zh";
}

ModelSelection select_model(const std::optional<std::string>& env_value) {
  ModelSelection selection;
  selection.hub_id = kDefaultHubModelId;
  if (!env_value) return selection;
  const auto value = trim(*env_value);
  if (value.empty()) return selection;
  // A refused id leaves hub_id at the default and explicit_from_env false. The value and the
  // reason are kept so that Engine::health can report them.
  if (auto problem = hub_model_id_problem(value)) {
    selection.rejected_env = value;
    selection.rejected_reason = std::move(problem);
    return selection;
  }
  selection.hub_id = value;
  selection.explicit_from_env = true;
  return selection;
}

std::expected<EngineConfig, std::string> config_from_env(const EnvLookup& env) {
  EngineConfig config;
  if (auto host = non_blank(env, "ASR_HOST")) {
    // The loopback check takes numeric addresses alone, so the name has to be replaced before it.
    if (*host == "localhost") host = "127.0.0.1";
    if (!is_ipv4_loopback(*host)) return std::unexpected(fmt::format("ASR_HOST must be an IPv4 loopback address, got {}", *host));
    config.host = *host;
  }
  if (auto port = non_blank(env, "ASR_PORT")) {
    const auto parsed = parse_long(*port);
    if (!parsed || *parsed < 1 || *parsed > 65535) return std::unexpected(fmt::format("ASR_PORT must be 1..65535, got {}", *port));
    config.port = static_cast<std::uint16_t>(*parsed);
  }
  if (auto token = env("KERNO_LOCAL_TOKEN")) config.token = trim(*token);
  config.model = select_model(env("KERNO_FUNASR_MODEL"));
  if (auto language = env("KERNO_FUNASR_LANGUAGE")) config.language = normalize_language(*language);
  if (auto root = non_blank(env, "KERNO_MODELS_ROOT")) config.models_root = std::filesystem::path(*root);
  // A models root takes precedence: MODELSCOPE_CACHE is read only when no root is set.
  if (config.models_root)
    config.modelscope_cache = *config.models_root / "modelscope";
  else if (auto cache = non_blank(env, "MODELSCOPE_CACHE"))
    config.modelscope_cache = std::filesystem::path(*cache);
  config.system_model_dir = KERNO_SYSTEM_MODEL_DIR;
  auto script = script_from_env(env);
  if (!script) return std::unexpected(script.error());
  config.script = std::move(*script);
  return config;
}

}  // namespace kerno::engine
