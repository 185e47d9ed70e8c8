#pragma once
// The answer of an editor's save: how the list it stored compares with the list it was sent, so
// that a page whose list was stored as sent need not read it back, and the revision of the stored
// list, which a later save that sends only its changed records names as its base.
#include <cstddef>
#include <string>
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
  // The stored list's revision (list_revision); empty when nothing was saved.
  std::string revision;
  // The save sent changed records against a base that is no longer the stored list: nothing was
  // saved, and the whole list has to be sent.
  bool stale_base = false;
};

// {"storedCount": n, "changedRows": [...], "revision": "...", "staleBase": b}
void to_json(Json& j, const SaveAnswer& v);

SaveAnswer compare_stored_with_sent(const std::vector<storage::types::SegmentDto>& sent,
                                    const std::vector<storage::types::SegmentDto>& stored);

// A digest of a list as "load_file" answers it: equal for equal lists, in every field and place.
std::string list_revision(const std::vector<storage::types::SegmentDto>& list);

}  // namespace kerno::editing::save_answer
