#pragma once
// The correction guard: wrong forms the correction memory knows (its before texts) become
// neither hot words nor glossary terms.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "storage/sqlite.hpp"

namespace kerno::glossary::hotword_guard {

// Trimmed, Unicode lower-cased before texts of every correction-memory row.
using Blocklist = std::unordered_set<std::string>;

// Read afresh on every call; fails with the database's text.
std::expected<Blocklist, std::string> load_correction_before_text_blocklist(storage::Connection& conn);

// Whole-token equality after trimming and lower-casing.
bool token_is_correction_before_text(std::string_view token, const Blocklist& blocklist);

// The right form most often confirmed for exactly this wrong form (case-sensitive); none
// when there is none, it is blank or the read fails.
std::optional<std::string> suggested_after_text_for_before(storage::Connection& conn, std::string_view before);

// Nothing when no token of the entry (term, then aliases) is a known wrong form; otherwise
// the refusal text naming the first such token. A database error comes back as its text.
std::expected<void, std::string> reject_glossary_correction_before_texts(storage::Connection& conn, std::string_view term,
                                                                         std::string_view aliases);

}  // namespace kerno::glossary::hotword_guard
