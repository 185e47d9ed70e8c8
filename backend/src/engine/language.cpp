/*
 * Keeps the recognition language in a preference file under the app data root and gives language
 * codes their Chinese names. Reading and writing pass through the same normaliser, so a file
 * edited by hand still yields one of its six codes. The setter stores the language first and only
 * then turns to the engine restart.
 */
#include "engine/language.hpp"

#include <array>

#include "engine/bundled/launch.hpp"
#include "storage/pref_file.hpp"
#include "utils/text.hpp"

namespace kerno::engine::language {

namespace pref_file = storage::pref_file;

std::string normalize_funasr_language(std::string_view language) {
  static constexpr std::array<std::string_view, 6> kCodes = {"zh", "en", "ja", "ko", "yue", "auto"};
  const std::string trimmed = utils::text::trim(language);
  // The match is case-sensitive: " yue " gives "yue", while "EN" or a blank text falls through to
  // "zh".
  for (auto code : kCodes)
    if (trimmed == code) return trimmed;
  return "zh";
}

std::string language_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNames = {
      {{"zh", "中文"}, {"en", "英语"}, {"ja", "日语"}, {"ko", "韩语"}, {"yue", "粤语"}, {"auto", "自动检测语言"}}};
  for (auto [id, name] : kNames)
    if (id == code) return std::string(name);
  return std::string(code);
}

std::string read_language_pref_for_app_root(const std::filesystem::path& app_data_root) {
  auto raw = pref_file::read_pref(app_data_root, kLanguagePrefFile);
  // The two fallbacks differ: no stored value gives "en", a stored but unknown one gives "zh".
  return raw ? normalize_funasr_language(*raw) : std::string(kDefaultLanguage);
}

std::expected<void, std::string> write_language_pref(const DbState& state, std::string_view language) {
  return pref_file::write_pref(state.app_data_root, kLanguagePrefFile, normalize_funasr_language(language),
                               "无法写入识别语言偏好：");
}

std::string get_local_asr_recognition_language_pref(const DbState& state) {
  return read_language_pref_for_app_root(state.app_data_root);
}

std::expected<void, std::string> set_local_asr_recognition_language_pref(const std::string& language,
                                                                         std::optional<bool> restart_sidecar,
                                                                         base::AppHandle& app, const DbState& state) {
  // A failed write ends here, so the engine is not restarted for a language that was not saved.
  if (auto written = write_language_pref(state, language); !written) return written;
  return bundled::launch::restart_engine_if_asked(app, restart_sidecar.value_or(false));
}

}  // namespace kerno::engine::language
