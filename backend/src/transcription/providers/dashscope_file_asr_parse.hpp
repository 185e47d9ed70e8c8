#pragma once
// A finished DashScope file transcription's result document turned into segments (one per
// sentence, text taken from its words), full text, duration and the timed words; over-long
// segments are then split along their words.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace kerno::transcription::providers::dashscope_file_asr_parse {

inline constexpr const char* kMissingTranscripts = "百炼文件转写结果缺少 transcripts";
inline constexpr const char* kNoSentences = "百炼文件转写未返回分句";

struct FunasrParse {
  std::optional<double> duration_sec;
  std::vector<Json> segments;
  std::string full_text;
  Json timed_words = Json::array();  // {end_ms, start_ms, text} of the sentences built from words
};

std::expected<FunasrParse, std::string> parse_funasr_file_transcription(const Json& result);

void push_speech_segment(std::vector<Json>& segments, std::uint64_t start_ms, std::uint64_t end_ms,
                         std::string_view text);

// The word pieces whose trimmed form is not empty, joined without separator.
std::string assemble_text_from_words(const Json& words);

}  // namespace kerno::transcription::providers::dashscope_file_asr_parse
