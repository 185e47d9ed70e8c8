/*
 * Turns the enabled glossary rows into one space-separated hot-word string of limited length, plus
 * the counters that describe it. The build loads the blocklist, walks the rows from newest to
 * oldest change, drops wrong forms and repeats, and then passes the remaining tokens to the join.
 * Order matters because earlier tokens claim the room first.
 */
#include "glossary/hotwords.hpp"

#include <unordered_set>

#include "glossary/aliases.hpp"
#include "glossary/hotword_guard.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::hotwords {

namespace {

using utils::text::char_count;
using utils::text::first_chars;

// The first token of the string: cut to the cap, and before its last blank when the text
// before that blank keeps more than half the cap.
std::string first_token_under_cap(const std::string& token) {
  if (char_count(token) <= kHotwordMaxChars) return token;
  // With the last blank after 11,990 characters the text ends there; with it after 5,000 the cut
  // at 12,000 stays, even inside a word.
  std::string taken = first_chars(token, kHotwordMaxChars);
  std::size_t blank = taken.rfind(' ');
  // The blank is a byte offset, so the text before it is counted in characters before the
  // comparison.
  if (blank != std::string::npos && char_count(std::string_view(taken).substr(0, blank)) > kHotwordMaxChars / 2)
    taken.resize(blank);
  return utils::text::trim(taken);  // never ends with a blank, even after a double one
}

std::string preview_of(const std::string& hotwords) {
  if (char_count(hotwords) <= kPreviewChars) return hotwords;
  // The ellipsis comes on top of the cap, so a shortened preview has 241 characters.
  return first_chars(hotwords, kPreviewChars) + "…";
}

}  // namespace

void to_json(Json& j, const GlossaryHotwordsPreview& p) {
  j = Json::object();
  j["enabledEntryCount"] = p.enabled_entry_count;
  j["termCount"] = p.term_count;
  j["includedTermCount"] = p.included_term_count;
  j["droppedTermCount"] = p.dropped_term_count;
  j["joinedCharCount"] = p.joined_char_count;
  j["submittedCharCount"] = p.submitted_char_count;
  j["maxChars"] = p.max_chars;
  j["truncated"] = p.truncated;
  j["preview"] = p.preview;
}

GlossaryHotwordsBuild join_hotwords_under_cap(const std::vector<std::string>& tokens) {
  GlossaryHotwordsBuild out;
  GlossaryHotwordsPreview& p = out.preview;
  std::size_t chars = 0;
  for (const std::string& token : tokens) {
    const std::size_t n = char_count(token);
    // Measures the join as if nothing were dropped, with one blank between tokens: lengths 3 and 4
    // give 8.
    p.joined_char_count += n + (p.term_count == 0 ? 0 : 1);
    ++p.term_count;
    if (out.hotwords.empty()) {
      out.hotwords = first_token_under_cap(token);
      chars = char_count(out.hotwords);
      // A shortened first token still counts as included, so truncated can be true while nothing
      // was dropped.
      ++p.included_term_count;
    } else if (n + chars + 1 <= kHotwordMaxChars) {
      // A token that does not fit is passed over without ending the loop. At 11,990 characters a
      // token of 10 would reach 12,001 and is dropped, but a later one of 9 fills the cap exactly.
      out.hotwords += ' ';
      out.hotwords += token;
      chars += n + 1;
      ++p.included_term_count;
    }
  }
  p.dropped_term_count = p.term_count - p.included_term_count;
  p.submitted_char_count = chars;
  p.truncated = p.joined_char_count > kHotwordMaxChars;
  p.preview = preview_of(out.hotwords);
  return out;
}

std::expected<std::uint64_t, std::string> enabled_entry_count(storage::Connection& conn) {
  auto row = storage::queries::first_row(conn, "SELECT COUNT(*) FROM glossary_terms WHERE hotword_enabled = 1");
  if (!row) return std::unexpected(row.error());
  return static_cast<std::uint64_t>(row->get_int64(0));
}

std::expected<GlossaryHotwordsBuild, std::string> build_glossary_hotwords(storage::Connection& conn) {
  // Loaded once for the whole build and then tested in memory for each token.
  auto blocklist = hotword_guard::load_correction_before_text_blocklist(conn);
  if (!blocklist) return std::unexpected(blocklist.error());
  auto enabled = enabled_entry_count(conn);
  if (!enabled) return std::unexpected(enabled.error());
  auto stmt = conn.prepare(
      "SELECT term, aliases FROM glossary_terms WHERE hotword_enabled = 1 "
      "ORDER BY COALESCE(updated_at_ms, created_at_ms) DESC, term COLLATE NOCASE ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<std::string> tokens;
  std::unordered_set<std::string> taken;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    for (std::string& token : aliases::hotword_tokens_for_entry(stmt->get_text(0), stmt->get_text(1))) {
      if (hotword_guard::token_is_correction_before_text(token, *blocklist)) continue;
      // The first spelling met wins, which is that of the most recently changed row.
      if (!taken.insert(utils::text::unicode_lower(token)).second) continue;
      tokens.push_back(std::move(token));
    }
  }
  GlossaryHotwordsBuild build = join_hotwords_under_cap(tokens);
  // Counts rows, not tokens, so it includes rows whose tokens were all left out.
  build.preview.enabled_entry_count = *enabled;
  return build;
}

}  // namespace kerno::glossary::hotwords
