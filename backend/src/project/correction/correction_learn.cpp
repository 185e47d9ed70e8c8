/*
 * Feeds the correction_memory table, where each before/after pair carries a hit count. Explicit
 * pairs are cleaned and written directly. Inferred learning first loads known pairs, compares each
 * saved segment with its baseline text, collects the pairs the edit confirms, and only then writes
 * their hits. Both paths end in the same upsert and share no state beyond the connection the
 * caller passes in.
 */
#include "project/correction/correction_learn.hpp"

#include <set>

#include "utils/text.hpp"

namespace kerno::project::correction::correction_learn {

namespace {

using kerno::utils::text::trim;

// Bounds the pair-by-segment scan below. Pairs older than the 200 most recently updated gain no
// inferred hits until something updates them again.
constexpr std::int64_t kInferCandidateLimit = 200;

// The conflict clause needs a unique constraint on (before_text, after_text). A new pair starts at
// 1 hit and unaccepted; a repeat goes from, say, 1 to 2 and keeps its created_at_ms and
// accepted_as_rule.
std::expected<void, std::string> upsert_with_hit(db::Connection& conn, const std::string& before,
                                                 const std::string& after, std::int64_t now_ms) {
  auto r = conn.execute(
      "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
      "updated_at_ms)VALUES (?1, ?2, 1, 0, ?3, ?3)ON CONFLICT(before_text, after_text)DO UPDATE SET hit_count = "
      "hit_count + 1, updated_at_ms = excluded.updated_at_ms",
      before, after, now_ms);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

// Both sides trimmed; none when one is blank or both are the same.
std::optional<CorrectionPair> usable_pair(std::string_view before, std::string_view after) {
  CorrectionPair p{trim(before), trim(after)};
  if (p.first.empty() || p.second.empty() || p.first == p.second) return std::nullopt;
  return p;
}

std::expected<std::vector<CorrectionPair>, std::string> known_pairs(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT before_text, after_text FROM correction_memory WHERE trim(before_text) != '' AND trim(after_text) != '' "
      "ORDER BY updated_at_ms DESC LIMIT ?1");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kInferCandidateLimit); !b) return std::unexpected(b.error().message);
  std::vector<CorrectionPair> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // SQLite's trim() strips only spaces by default, so the pair is checked again here, which also
    // drops identical sides.
    if (auto p = usable_pair(stmt->get_text(0), stmt->get_text(1))) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

std::expected<void, std::string> upsert_explicit_correction_pairs(db::Connection& conn,
                                                                  const std::vector<CorrectionPair>& pairs,
                                                                  std::int64_t now_ms) {
  for (const auto& [before, after] : pairs) {
    auto p = usable_pair(before, after);
    if (!p) continue;
    if (auto r = upsert_with_hit(conn, p->first, p->second, now_ms); !r) return r;
  }
  return {};
}

std::expected<void, std::string> learn_inferred_pairs_from_segment_save(
    db::Connection& conn, const std::unordered_map<std::string, std::string>& baseline_by_uid,
    const std::vector<types::SegmentDto>& segments, std::int64_t now_ms) {
  auto candidates = known_pairs(conn);
  if (!candidates) return std::unexpected(candidates.error());
  // A set, so a pair confirmed in five segments of one save still earns one hit.
  std::set<CorrectionPair> hits;
  for (const auto& s : segments) {
    if (!s.uid) continue;
    std::string uid = trim(*s.uid);
    if (uid.empty()) continue;
    auto it = baseline_by_uid.find(uid);
    if (it == baseline_by_uid.end() || it->second == s.text) continue;
    const std::string& baseline = it->second;
    // With the pair ("teh", "the"), baseline "teh cat" saved as "the cat" counts; "the cat, teh
    // dog" does not, because the wrong form is still present.
    for (const auto& pair : *candidates) {
      const auto& [wrong, right] = pair;
      if (baseline.find(wrong) != std::string::npos && s.text.find(right) != std::string::npos &&
          s.text.find(wrong) == std::string::npos)
        hits.insert(pair);
    }
  }
  for (const auto& [before, after] : hits)
    if (auto r = upsert_with_hit(conn, before, after, now_ms); !r) return r;
  return {};
}

}  // namespace kerno::project::correction::correction_learn
