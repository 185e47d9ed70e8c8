/*
 * Refuses glossary entries that contain a wrong form from the correction memory and proposes the
 * right form instead. The blocklist and the token test both trim and lower-case, so they must keep
 * the same normalisation to match. The hot-word build uses these two directly, while glossary
 * writes go through the rejecting function.
 */
#include "glossary/hotword_guard.hpp"

#include <fmt/format.h>

#include "glossary/aliases.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::hotword_guard {

namespace {

using utils::text::trim;
using utils::text::unicode_lower;

}  // namespace

std::expected<Blocklist, std::string> load_correction_before_text_blocklist(storage::Connection& conn) {
  auto stmt = conn.prepare("SELECT DISTINCT trim(before_text) FROM correction_memory WHERE trim(before_text) != ''");
  if (!stmt) return std::unexpected(stmt.error().message);
  Blocklist out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // SQLite's trim strips only spaces and DISTINCT compares exact spelling, so forms are
    // normalised again here; "Foo" and "foo" become one entry.
    std::string form = unicode_lower(trim(stmt->get_text(0)));
    if (!form.empty()) out.insert(std::move(form));
  }
  return out;
}

bool token_is_correction_before_text(std::string_view token, const Blocklist& blocklist) {
  if (blocklist.empty()) return false;
  std::string form = unicode_lower(trim(token));
  return !form.empty() && blocklist.contains(form);
}

std::optional<std::string> suggested_after_text_for_before(storage::Connection& conn, std::string_view before) {
  // Case counts here but not in the blocklist: with only "Foo" stored, the token "foo" is refused
  // yet finds no suggestion. Ties in hit count go to the latest update.
  auto stmt = conn.prepare(
      "SELECT after_text FROM correction_memory WHERE trim(before_text) = trim(?1) AND trim(after_text) != '' "
      "ORDER BY hit_count DESC, updated_at_ms DESC LIMIT 1");
  if (!stmt || !stmt->bind_all(before)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  std::string after = trim(stmt->get_text(0));
  if (after.empty()) return std::nullopt;
  return after;
}

std::expected<void, std::string> reject_glossary_correction_before_texts(storage::Connection& conn, std::string_view term,
                                                                         std::string_view aliases) {
  auto blocklist = load_correction_before_text_blocklist(conn);
  if (!blocklist) return std::unexpected(blocklist.error());
  // With no known wrong forms the entry need not be split into tokens.
  if (blocklist->empty()) return {};
  for (const std::string& token : aliases::hotword_tokens_for_entry(term, aliases)) {
    if (!token_is_correction_before_text(token, *blocklist)) continue;
    // A missing suggestion changes only the hint; the refusal stands.
    auto right = suggested_after_text_for_before(conn, token);
    std::string hint = right ? fmt::format("请使用正形「{}」作为主术语。", *right)
                             : std::string("请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。");
    return std::unexpected(fmt::format("「{}」是纠错记忆中的错形，不能写入转写词汇表。{}", token, hint));
  }
  return {};
}

}  // namespace kerno::glossary::hotword_guard
