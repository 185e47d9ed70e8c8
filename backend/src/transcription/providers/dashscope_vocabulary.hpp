#pragma once
// The run's hot words as a DashScope vocabulary: the accepted terms become items, the
// provider's vocabulary with our prefix is updated (or created) to hold exactly them, and a
// process-wide cache skips every call while the key and the items stay the same.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transcription/providers/native.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::dashscope_vocabulary {

using vocabulary::SttVocabularyPlan;

struct DashscopeVocabularyBuild {
  std::vector<Json> items;  // {lang "zh", text, weight 4}, in term order
};

DashscopeVocabularyBuild build_dashscope_vocabulary_items(const SttVocabularyPlan& plan);

// SipHash-1-3 (zero key) over each item's compact JSON followed by one 0xFF byte.
std::uint64_t vocabulary_items_hash(const std::vector<Json>& items);

// SipHash-1-3 with an all-zero key.
std::uint64_t siphash13(std::string_view bytes);

// One customization request; its answer as JSON or the Chinese message.
std::expected<Json, std::string> post_customization(const SttClients& clients, const std::string& api_key,
                                                    const Json& body);

// The id of the vocabulary holding the plan's accepted terms; none when no term is accepted.
std::expected<std::optional<std::string>, std::string> sync_dashscope_vocabulary(
    const SttClients& clients, const std::optional<std::string>& authorization, const SttVocabularyPlan& plan,
    const std::filesystem::path& log_root);

// Empties the process-wide cache (tests).
void clear_vocabulary_cache();

}  // namespace kerno::transcription::providers::dashscope_vocabulary
