/*
 * Trims a given uid and keeps it, while an absent or blank one falls through to a random UUID.
 */
#include "storage/segment_uid.hpp"

#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::segment_uid {

std::string segment_uid_or_new(std::optional<std::string_view> uid) {
  if (uid) {
    std::string trimmed = utils::text::trim(*uid);
    if (!trimmed.empty()) return trimmed;
  }
  return utils::uuid::new_v4();
}

}  // namespace kerno::storage::segment_uid
