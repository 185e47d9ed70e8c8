/*
 * Turns the glossary and the correction memory into a hot-word string and a list of hints. For the
 * string, build_glossary_hotwords loads the blocklist, splits the enabled entries into tokens in
 * query order, drops blocked and repeated ones and passes the rest to join_hotwords_under_cap. The
 * join is greedy, so the query order is also the priority under the cap. Comparisons use
 * ASCII-lowered forms while the tokens keep their own spelling. The hints come from a separate
 * query and are matched against the run's segments.
 */
#include "transcribe/glossary_reads.hpp"

#include <algorithm>
#include <set>

#include "utils/text.hpp"

namespace kerno::transcribe::glossary_reads {

namespace {

using utils::text::ascii_lower;
using utils::text::char_count;

// Separators are compared whole at each byte, so a multi-byte mark such as "、" is removed in full.
// Two in a row give an empty piece, which the caller drops: "a、b,,c" gives a, b, an empty piece
// and c.
std::vector<std::string> split_aliases(std::string_view aliases) {
  static const std::vector<std::string_view> kSeparators = {"\n", ",", ";", "、", "；", "，"};
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < aliases.size();) {
    auto sep = std::ranges::find_if(kSeparators, [&](std::string_view s) { return aliases.substr(i).starts_with(s); });
    if (sep != kSeparators.end()) {
      pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before it is filled again.
      current.clear();
      i += sep->size();
    } else {
      current += aliases[i++];
    }
  }
  pieces.push_back(std::move(current));
  return pieces;
}

std::expected<std::set<std::string>, std::string> correction_blocklist(db::Connection& conn) {
  auto stmt = conn.prepare("SELECT DISTINCT trim(before_text) FROM correction_memory WHERE trim(before_text) != ''");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::set<std::string> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // SQLite's one-argument trim strips only spaces, so the form is trimmed again and tested for
    // emptiness. It is lowered the same way as the tokens it is compared with.
    std::string form = ascii_lower(utils::text::trim(stmt->get_text(0)));
    if (!form.empty()) out.insert(std::move(form));
  }
  return out;
}

}  // namespace

std::vector<std::string> hotword_tokens_for_entry(std::string_view term, std::string_view aliases) {
  std::vector<std::string> tokens;
  std::set<std::string> seen;
  std::string t = utils::text::trim(term);
  if (!t.empty()) {
    // Recording the term first drops an alias that merely repeats it: term "GPU" with aliases
    // "gpu, Card，card" gives GPU and Card.
    seen.insert(ascii_lower(t));
    tokens.push_back(t);
  }
  for (const std::string& raw : split_aliases(aliases)) {
    std::string piece = utils::text::trim(raw);
    if (piece.empty()) continue;
    if (seen.insert(ascii_lower(piece)).second) tokens.push_back(piece);
  }
  return tokens;
}

HotwordBuild join_hotwords_under_cap(const std::vector<std::string>& tokens) {
  HotwordBuild out;
  std::size_t joined = 0;
  std::size_t chars = 0;
  for (const std::string& token : tokens) {
    const std::size_t n = char_count(token);
    // Counts the full join, skipped tokens included, with one blank before each token but the
    // first, which is recognised by its address. So `truncated` tells whether the whole list would
    // have passed the cap.
    joined += n + (&token == &tokens.front() ? 0 : 1);
    if (out.hotwords.empty()) {
      std::string taken = utils::text::first_chars(token, kHotwordMaxChars);
      if (n > kHotwordMaxChars) {
        std::size_t blank = taken.rfind(' ');
        // rfind gives a byte offset, so the prefix is counted in characters. A last blank after
        // 11990 characters is used as the cut; one after 100 is not, and the cut at 12000 stands.
        if (blank != std::string::npos && char_count(std::string_view(taken).substr(0, blank)) > kHotwordMaxChars / 2)
          taken.resize(blank);
      }
      out.hotwords = utils::text::trim(taken);
      chars = char_count(out.hotwords);
    } else if (n + chars + 1 <= kHotwordMaxChars) {
      // With 11990 characters taken, a token of 9 fits with its blank, one of 10 is skipped, and a
      // shorter one later may still fit.
      out.hotwords += ' ' + token;
      chars += n + 1;
    }
  }
  out.truncated = joined > kHotwordMaxChars;
  return out;
}

std::expected<HotwordBuild, std::string> build_glossary_hotwords(db::Connection& conn) {
  auto blocked = correction_blocklist(conn);
  if (!blocked) return std::unexpected(blocked.error());
  auto stmt = conn.prepare(
      "SELECT term, aliases FROM glossary_terms WHERE hotword_enabled = 1 "
      "ORDER BY COALESCE(updated_at_ms, created_at_ms) DESC, term COLLATE NOCASE ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<std::string> tokens;
  std::set<std::string> taken;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    for (std::string& token : hotword_tokens_for_entry(stmt->get_text(0), stmt->get_text(1))) {
      std::string lower = ascii_lower(token);
      // Entries come newest first, so a token repeated across entries keeps the spelling of the
      // newest.
      if (blocked->contains(lower) || !taken.insert(lower).second) continue;
      tokens.push_back(std::move(token));
    }
  }
  return join_hotwords_under_cap(tokens);
}

std::expected<std::vector<std::string>, std::string> collect_correction_rule_hints(
    db::Connection& conn, const std::vector<project::types::SegmentDto>& segments) {
  auto stmt = conn.prepare(
      "SELECT before_text, after_text FROM correction_memory WHERE accepted_as_rule = 1 OR hit_count >= ?1 "
      "ORDER BY accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC LIMIT 40");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kStableHitCount); !b) return std::unexpected(b.error().message);
  std::vector<std::string> hints;
  // Rows arrive with accepted rules first, so those fill the five places before rules that qualify
  // by hit count alone.
  while (hints.size() < 5) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    std::string wrong = stmt->get_text(0), right = stmt->get_text(1);
    if (utils::text::trim(wrong).empty() || utils::text::trim(right).empty()) continue;
    // Both tests look at the same segment and respect letter case. For "cat" to "cats", a segment
    // holding "cats" does not count, although it contains "cat" too.
    bool hit = std::ranges::any_of(segments, [&](const project::types::SegmentDto& s) {
      return s.text.find(wrong) != std::string::npos && s.text.find(right) == std::string::npos;
    });
    if (hit) hints.push_back("correction_rule_hint:" + wrong + "->" + right);
  }
  return hints;
}

}  // namespace kerno::transcribe::glossary_reads
