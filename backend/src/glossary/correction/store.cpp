/*
 * Reads correction_memory for two listings without changing it. Each passes its SQL and a
 * row-building lambda to pairs_query, which binds, steps, trims and filters for both. The SQL must
 * select the wrong form as column 0 and the right form as column 1; the lambdas fetch the other
 * columns by position, so the SELECT list and the indexes have to change together.
 */
#include "glossary/correction/store.hpp"

#include "utils/text.hpp"

namespace kerno::glossary::correction::store {

namespace {

using utils::text::trim;

// Runs `sql` with its parameters and turns each row with a usable trimmed pair into a record.
template <class Row, class Make, class... A>
std::expected<std::vector<Row>, std::string> pairs_query(storage::Connection& conn, std::string_view sql, Make make,
                                                         const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error().message);
  std::vector<Row> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    std::string wrong = trim(stmt->get_text(0)), right = trim(stmt->get_text(1));
    // Applied after the SQL LIMIT, so 200 rows read with 5 unusable ones give 195 entries.
    if (wrong.empty() || right.empty() || wrong == right) continue;
    // `make` gets the statement while it stands on this row and must read its columns before the
    // next step.
    out.push_back(make(std::move(wrong), std::move(right), *stmt));
  }
  return out;
}

}  // namespace

std::expected<std::vector<types::CorrectionMemoryEntryRow>, std::string> list_correction_memory_entries(
    storage::Connection& conn) {
  return pairs_query<types::CorrectionMemoryEntryRow>(
      conn,
      "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory "
      "ORDER BY updated_at_ms DESC LIMIT ?1",
      [](std::string wrong, std::string right, const storage::Statement& s) {
        const auto hits = static_cast<std::int32_t>(s.get_int64(2));
        const bool accepted = s.get_int64(3) != 0;
        // Designated initialisers must follow the declaration order of the struct. Stability
        // matches the threshold of 3: 2 hits are not stable, 3 are, and an accepted pair is stable
        // with 1.
        return types::CorrectionMemoryEntryRow{.wrong = std::move(wrong),
                                                          .right = std::move(right),
                                                          .hit_count = hits,
                                                          .accepted_as_rule = accepted,
                                                          .updated_at_ms = s.get_int64(4),
                                                          .is_stable = accepted || hits > 2};
      },
      kEntryListLimit);
}

std::expected<std::vector<types::CorrectionRuleRow>, std::string> list_stable_correction_rules(
    storage::Connection& conn) {
  // Longest first puts "abc" ahead of "ab", so a reader going down the list meets the longer form
  // before a piece of it. The LIMIT cuts after sorting, so the shortest wrong forms are the ones
  // left out.
  return pairs_query<types::CorrectionRuleRow>(
      conn,
      "SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory WHERE accepted_as_rule = 1 "
      "OR hit_count >= ?1 ORDER BY length(before_text) DESC, accepted_as_rule DESC, hit_count DESC, updated_at_ms "
      "DESC LIMIT 80",
      [](std::string wrong, std::string right, const storage::Statement& s) {
        return types::CorrectionRuleRow{.wrong = std::move(wrong),
                                                   .right = std::move(right),
                                                   .hit_count = static_cast<std::int32_t>(s.get_int64(2)),
                                                   .accepted_as_rule = s.get_int64(3) != 0};
      },
      types::kStableHitCount);
}

}  // namespace kerno::glossary::correction::store
