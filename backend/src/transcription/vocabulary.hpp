#pragma once
// The glossary's hot words as each engine receives them, and the warning codes that tell
// the user when they were cut or could not all be used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::transcription::vocabulary {

struct SttVocabularyPlan {
  std::string hotwords;            // as built, at most 12000 characters
  std::vector<std::string> terms;  // the hot-word string split at white space

  static SttVocabularyPlan from_hotwords(std::string hotwords);
};

enum class SttVocabularyChannel {
  LocalEngine,
  OpenaiPrompt,
  AssemblyaiKeyterms,
  DeepgramKeywords,
  DashscopeVocabulary,
  XunfeiHotwords,
  MultipartHotwords,
};

inline constexpr std::size_t kOpenaiPromptChars = 224;
inline constexpr std::size_t kAssemblyaiKeyterms = 100;
inline constexpr std::size_t kDeepgramKeywords = 50;
inline constexpr std::size_t kXunfeiHotwords = 200;
inline constexpr std::size_t kXunfeiTermChars = 16;

SttVocabularyChannel channel_for_online(const std::optional<std::string>& native_adapter);

// The first 224 characters of the terms joined by single spaces; none without terms.
std::optional<std::string> openai_prompt(const SttVocabularyPlan& plan);

// The URL (trimmed) with one "keywords" parameter for each of the first 50 terms.
std::string append_deepgram_keywords(std::string_view url, const SttVocabularyPlan& plan);

std::vector<std::string> vocabulary_support_warnings(SttVocabularyChannel channel, const SttVocabularyPlan& plan,
                                                     bool truncated);

}  // namespace kerno::transcription::vocabulary
