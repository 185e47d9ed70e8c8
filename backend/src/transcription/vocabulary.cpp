/*
 * Splits the hotword text into terms and fits them to the form and limits of each recognition
 * channel. from_hotwords builds the plan, which the other functions only read: openai_prompt and
 * append_deepgram_keywords produce request data, while vocabulary_support_warnings reports when a
 * plan exceeds a channel's limits. Cutting and warning use the same constants, so a changed limit
 * reaches both.
 */
#include "transcription/vocabulary.hpp"

#include <algorithm>
#include <sstream>

#include "utils/text.hpp"

namespace kerno::transcription::vocabulary {

namespace {

using utils::text::char_count;

std::string joined_terms(const SttVocabularyPlan& plan) {
  std::string out;
  for (const auto& t : plan.terms) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](unsigned char c) { return c < 0x80; });
}

std::size_t word_count(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// An ASCII term is measured in words and any other in characters: 7 words or 15 characters still
// fit, 8 or 16 do not. A single non-ASCII character moves a mixed term to the character count.
bool breaks_dashscope_limit(const std::string& term) {
  std::string t = utils::text::trim(term);
  if (t.empty()) return false;
  return is_ascii(t) ? word_count(t) >= 8 : char_count(t) > 15;
}

}  // namespace

SttVocabularyPlan SttVocabularyPlan::from_hotwords(std::string hotwords) {
  SttVocabularyPlan plan{std::move(hotwords), {}};
  std::istringstream in(plan.hotwords);
  for (std::string term; in >> term;) plan.terms.push_back(term);
  return plan;
}

// An absent or unknown adapter name falls back to the multipart channel, so a new adapter needs
// its own line here to get its own limits.
SttVocabularyChannel channel_for_online(const std::optional<std::string>& native_adapter) {
  using enum SttVocabularyChannel;
  if (!native_adapter) return MultipartHotwords;
  const std::string& a = *native_adapter;
  if (a == "openaiAudio") return OpenaiPrompt;
  if (a == "assemblyai") return AssemblyaiKeyterms;
  if (a == "deepgramListen") return DeepgramKeywords;
  if (a == "dashscopeAsr") return DashscopeVocabulary;
  if (a == "xunfeiSpeedAsr") return XunfeiHotwords;
  return MultipartHotwords;
}

std::optional<std::string> openai_prompt(const SttVocabularyPlan& plan) {
  if (plan.terms.empty()) return std::nullopt;
  std::string joined = utils::text::trim(joined_terms(plan));
  if (joined.empty()) return std::nullopt;
  return utils::text::first_chars(joined, kOpenaiPromptChars);
}

std::string append_deepgram_keywords(std::string_view url, const SttVocabularyPlan& plan) {
  std::string out = utils::text::trim(url);
  if (plan.terms.empty()) return out;
  // A URL that already has a query continues with '&'. For terms x and y, "listen" becomes
  // "listen?keywords=x&keywords=y", and "listen?m=1" becomes "listen?m=1&keywords=x&keywords=y".
  char separator = out.find('?') == std::string::npos ? '?' : '&';
  const std::size_t n = std::min(plan.terms.size(), kDeepgramKeywords);
  for (std::size_t i = 0; i < n; ++i) {
    if (plan.terms[i].empty()) continue;
    out += separator;
    out += "keywords=" + utils::text::percent_encode(plan.terms[i]);
    separator = '&';
  }
  return out;
}

std::vector<std::string> vocabulary_support_warnings(SttVocabularyChannel channel, const SttVocabularyPlan& plan,
                                                     bool truncated) {
  using enum SttVocabularyChannel;
  std::vector<std::string> out;
  // Stands before the blank check because this warning concerns the stored text, not the channel,
  // and applies on every route.
  if (truncated) out.emplace_back("hotwords_truncated_12k");
  if (utils::text::trim(plan.hotwords).empty()) return out;
  const std::size_t terms = plan.terms.size();
  switch (channel) {
    case OpenaiPrompt:
      // Measures the terms joined by single spaces, as openai_prompt does, so extra blanks in the
      // raw text do not cause a warning.
      if (terms > 0 && char_count(joined_terms(plan)) > kOpenaiPromptChars)
        out.emplace_back("online_vocabulary_truncated_openai_prompt");
      break;
    case AssemblyaiKeyterms:
      if (terms > kAssemblyaiKeyterms) out.emplace_back("online_vocabulary_truncated_assemblyai_keyterms");
      break;
    case DeepgramKeywords:
      if (terms > kDeepgramKeywords) out.emplace_back("online_vocabulary_truncated_deepgram_keywords");
      break;
    case DashscopeVocabulary:
      if (std::ranges::any_of(plan.terms, breaks_dashscope_limit))
        out.emplace_back("online_vocabulary_truncated_dashscope_terms");
      break;
    case XunfeiHotwords:
      if (terms > kXunfeiHotwords || std::ranges::any_of(plan.terms, [](const std::string& t) {
            return char_count(utils::text::trim(t)) > kXunfeiTermChars;
          }))
        out.emplace_back("online_vocabulary_truncated_xunfei_speed_asr_hotword");
      break;
    case LocalEngine:
    case MultipartHotwords:
      break;
  }
  return out;
}

}  // namespace kerno::transcription::vocabulary
