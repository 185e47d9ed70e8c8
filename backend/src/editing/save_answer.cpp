/*
 * Compares the list a save was sent with the list read back after it, position by position, and
 * digests a list into a revision string. The save command uses both for its answer, and a later
 * save of changed records is accepted only when digesting the stored list gives the same string
 * again.
 */
#include "editing/save_answer.hpp"

#include <algorithm>

#include "utils/crypto.hpp"

namespace kerno::editing::save_answer {

namespace {

using storage::types::SegmentDto;

bool same_segment(const SegmentDto& a, const SegmentDto& b) {
  return a.uid == b.uid && a.idx == b.idx && a.start_sec == b.start_sec && a.end_sec == b.end_sec &&
         a.text == b.text && a.confidence == b.confidence && a.low_confidence == b.low_confidence &&
         a.detail == b.detail && a.kind == b.kind && a.text_stage == b.text_stage &&
         a.finalize_via == b.finalize_via && a.annotation == b.annotation && a.frozen == b.frozen;
}

}  // namespace

void to_json(Json& j, const SaveAnswer& v) {
  j = Json::object();
  j["storedCount"] = v.stored_count;
  j["changedRows"] = v.changed_rows;
  j["revision"] = v.revision;
  j["staleBase"] = v.stale_base;
}

SaveAnswer compare_stored_with_sent(const std::vector<SegmentDto>& sent, const std::vector<SegmentDto>& stored) {
  SaveAnswer out;
  out.stored_count = stored.size();
  const std::size_t both = std::min(sent.size(), stored.size());
  for (std::size_t i = 0; i < both; ++i)
    if (!same_segment(sent[i], stored[i])) out.changed_rows.push_back(i);
  // Positions past the shorter list count as changed: with 5 sent and 3 stored, 3 and 4 are added.
  for (std::size_t i = both; i < std::max(sent.size(), stored.size()); ++i) out.changed_rows.push_back(i);
  return out;
}

std::string list_revision(const std::vector<SegmentDto>& list) {
  return utils::crypto::to_hex(utils::crypto::sha256(Json(list).dump()));
}

}  // namespace kerno::editing::save_answer
