#pragma once
// The answer of an editor's save: how the list it stored compares with the list it was sent, so
// that a page whose list was stored as sent need not read it back.
#include <cstddef>
#include <vector>

#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::editing::save_answer {

struct SaveAnswer {
  // Rows the file holds after the save.
  std::size_t stored_count = 0;
  // Positions, in list order, at which the stored list (as "load_file" reads it) differs from the
  // sent one in any field, or where only one of the two has a segment.
  std::vector<std::size_t> changed_rows;
};

// {"storedCount": n, "changedRows": [...]}
void to_json(Json& j, const SaveAnswer& v);

SaveAnswer compare_stored_with_sent(const std::vector<storage::types::SegmentDto>& sent,
                                    const std::vector<storage::types::SegmentDto>& stored);

}  // namespace kerno::editing::save_answer
