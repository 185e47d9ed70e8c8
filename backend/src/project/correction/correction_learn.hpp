#pragma once
// Learning of the correction memory from segment saves: pairs the user stated outright,
// and confirmations of known pairs seen in the edited texts.
#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "project/types.hpp"

namespace kerno::project::correction::correction_learn {

// (before text, after text).
using CorrectionPair = std::pair<std::string, std::string>;

// Records each pair (trimmed; blank or unchanged pairs skipped) with one more hit.
// The first database error stops and is returned.
std::expected<void, std::string> upsert_explicit_correction_pairs(db::Connection& conn,
                                                                  const std::vector<CorrectionPair>& pairs,
                                                                  std::int64_t now_ms);

// Counts one hit for every known pair whose wrong form left a segment's baseline text
// and whose right form is now there. Never creates pairs.
std::expected<void, std::string> learn_inferred_pairs_from_segment_save(
    db::Connection& conn, const std::unordered_map<std::string, std::string>& baseline_by_uid,
    const std::vector<types::SegmentDto>& segments, std::int64_t now_ms);

}  // namespace kerno::project::correction::correction_learn
