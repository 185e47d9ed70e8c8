#pragma once
// The engine's recognition language: "prefs/funasr_language.txt"; without it the language
// the shipped engine recognises, "en".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::language {

inline constexpr const char* kLanguagePrefFile = "funasr_language.txt";
inline constexpr const char* kDefaultLanguage = "en";

// The Chinese name of a language code ("zh" 中文, "en" 英语, ...); an unknown code as it is.
std::string language_name(std::string_view code);

// One of "zh", "en", "ja", "ko", "yue", "auto" (exact after trimming), else "zh".
std::string normalize_funasr_language(std::string_view language);

std::string read_language_pref_for_app_root(const std::filesystem::path& app_data_root);
std::expected<void, std::string> write_language_pref(const DbState& state, std::string_view language);

// Command "get_local_asr_recognition_language_pref".
std::string get_local_asr_recognition_language_pref(const DbState& state);
// Command "set_local_asr_recognition_language_pref".
std::expected<void, std::string> set_local_asr_recognition_language_pref(const std::string& language,
                                                                         std::optional<bool> restart_sidecar,
                                                                         base::AppHandle& app, const DbState& state);

}  // namespace kerno::engine::language
