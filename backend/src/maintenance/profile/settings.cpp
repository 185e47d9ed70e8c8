#include "maintenance/profile/settings.hpp"

#include <fmt/format.h>

#include <span>
#include <vector>

#include "llm/export_polish.hpp"
#include "utils/arg_decode.hpp"
#include "utils/text.hpp"

namespace kerno::maintenance::profile {
namespace {

enum class Type { text, boolean, u8, u64, number, record };

struct Schema;
struct FieldSpec {
  const char* key;
  Type type;
  bool required;
  const Schema* record = nullptr;  // for Type::record
};
struct Schema {
  const char* name;
  std::span<const FieldSpec> fields;
};

constexpr FieldSpec kPromptFields[] = {
    {"stage_b_system", Type::text, false},         {"stage_b_instructions", Type::text, false},
    {"auto_punctuate_system", Type::text, false},  {"auto_punctuate_instructions", Type::text, false},
    {"export_polish_system", Type::text, false},   {"export_polish_instructions", Type::text, false},
};
constexpr Schema kPrompt{"LlmPromptProfile", kPromptFields};

constexpr FieldSpec kLlmFields[] = {
    {"provider_id", Type::text, true}, {"base_url", Type::text, true},    {"model", Type::text, true},
    {"api_key_id", Type::text, false}, {"prompt", Type::record, false, &kPrompt},
};
constexpr Schema kLlm{"LlmProfile", kLlmFields};

constexpr FieldSpec kOnlineSttFields[] = {
    {"enabled", Type::boolean, true}, {"provider_id", Type::text, true}, {"endpoint", Type::text, false},
    {"app_key", Type::text, false},   {"api_key_id", Type::text, false}, {"timeout_ms", Type::u64, true},
};
constexpr Schema kOnlineStt{"OnlineSttProfile", kOnlineSttFields};

constexpr FieldSpec kEditorFields[] = {
    {"tab_advance_loops_segment", Type::boolean, false}, {"waveform_minimap", Type::boolean, false},
    {"playback_scroll_follow", Type::text, false},       {"transcript_playback_follow", Type::boolean, false},
    {"global_playback_rate", Type::number, false},       {"transcript_font_px", Type::number, false},
    {"waveform_height_px", Type::number, false},         {"shell_theme", Type::text, false},
    {"accent_color", Type::text, false},                 {"accent_theme", Type::text, false},
};
constexpr Schema kEditor{"SettingsProfileEditorSection", kEditorFields};

constexpr FieldSpec kLocalAsrFields[] = {{"hub_model_id", Type::text, false}, {"recognition_language", Type::text, false}};
constexpr Schema kLocalAsr{"SettingsProfileLocalAsrSection", kLocalAsrFields};

constexpr FieldSpec kRootFields[] = {
    {"version", Type::u8, true},
    {"llm", Type::record, false, &kLlm},
    {"online_stt", Type::record, false, &kOnlineStt},
    {"editor", Type::record, false, &kEditor},
    {"local_asr", Type::record, false, &kLocalAsr},
};
constexpr Schema kRoot{"SettingsProfileV1", kRootFields};

std::expected<Json, std::string> read_record(const Json& value, const Schema& schema);

std::string expected_keys(const Schema& schema) {
  std::vector<std::string> keys;
  for (const auto& field : schema.fields) keys.push_back(fmt::format("`{}`", field.key));
  if (keys.size() == 1) return keys[0];
  if (keys.size() == 2) return keys[0] + " or " + keys[1];
  std::string out = "one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
  return out;
}

std::expected<Json, std::string> read_value(const Json& value, const FieldSpec& field) {
  switch (field.type) {
    case Type::text:
      if (!value.is_string()) return std::unexpected(utils::arg_decode::invalid_type(value, "a string"));
      return value;
    case Type::boolean:
      if (!value.is_boolean()) return std::unexpected(utils::arg_decode::invalid_type(value, "a boolean"));
      return value;
    case Type::u8: {
      auto n = utils::arg_decode::decode_integer<std::uint8_t>(value, "u8");
      if (!n) return std::unexpected(n.error());
      return Json(static_cast<std::uint64_t>(*n));
    }
    case Type::u64: {
      auto n = utils::arg_decode::decode_integer<std::uint64_t>(value, "u64");
      if (!n) return std::unexpected(n.error());
      return Json(*n);
    }
    case Type::number:
      if (!value.is_number()) return std::unexpected(utils::arg_decode::invalid_type(value, "f64"));
      return value;
    case Type::record: return read_record(value, *field.record);
  }
  return value;
}

std::expected<Json, std::string> read_record(const Json& value, const Schema& schema) {
  if (!value.is_object()) return std::unexpected(utils::arg_decode::invalid_type(value, fmt::format("struct {}", schema.name)));
  for (const auto& [key, item] : value.items()) {
    bool listed = false;
    for (const auto& field : schema.fields) listed = listed || key == field.key;
    if (!listed) return std::unexpected(fmt::format("unknown field `{}`, expected {}", key, expected_keys(schema)));
  }
  Json out = Json::object();
  for (const auto& field : schema.fields) {
    auto it = value.find(field.key);
    if (it == value.end() || (it->is_null() && !field.required)) {
      if (field.required) return std::unexpected(fmt::format("missing field `{}`", field.key));
      continue;
    }
    auto read = read_value(*it, field);
    if (!read) return std::unexpected(read.error());
    out[field.key] = std::move(*read);
  }
  return out;
}

bool blank(const Json& text) { return utils::text::trim(text.get<std::string>()).empty(); }

}  // namespace

std::expected<SettingsProfileV1, std::string> SettingsProfileV1::from_json(const Json& value) {
  auto document = read_record(value, kRoot);
  if (!document) return std::unexpected(document.error());
  return SettingsProfileV1{std::move(*document)};
}

std::expected<void, std::string> validate_profile(const SettingsProfileV1& profile) {
  const Json& doc = profile.document;
  auto version = doc.at("version").get<std::uint64_t>();
  if (version != 1 && version != 2) return std::unexpected(fmt::format("仅支持导入 version=1 或 2 的 profile，当前为 {}。", version));
  if (auto llm = doc.find("llm"); llm != doc.end()) {
    if (blank(llm->at("provider_id")) || blank(llm->at("base_url")) || blank(llm->at("model")))
      return std::unexpected(std::string("LLM profile 缺少 provider_id / base_url / model。"));
    if (auto prompt = llm->find("prompt"); prompt != llm->end())
      if (auto it = prompt->find("export_polish_instructions"); it != prompt->end())
        if (auto usable = llm::export_polish::validate_export_polish_instructions_template(
                it->get_ref<const std::string&>());
            !usable)
          return std::unexpected(usable.error());
  }
  if (auto stt = doc.find("online_stt"); stt != doc.end() && blank(stt->at("provider_id")))
    return std::unexpected(std::string("在线 STT profile 缺少 provider_id。"));
  return {};
}

}  // namespace kerno::maintenance::profile
