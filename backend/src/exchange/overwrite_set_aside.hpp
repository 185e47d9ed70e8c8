#pragma once
// Library files that an "overwrite" import replaces keep their rows under a stand-in name
// (their name, " ~" and their id) until the import is done; then each goes if its replacement
// arrived and gets its name back otherwise. Which files are set aside is written to a record
// under the data root before any is renamed, and the record stays locked while its import
// runs, so that an import whose process ended first is settled the same way at the next start.
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/command_error.hpp"
#include "storage/db_state.hpp"

namespace kerno::exchange::overwrite_set_aside {

// The name a set-aside file carries while an import runs.
std::string stand_in_name(const std::string& name, const std::string& id);

class SetAside {
 public:
  explicit SetAside(const DbState& state) : state_(state) {}
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
  ~SetAside() { settle(false); }

  // Records the files, then gives them their stand-in names in one transaction.
  std::expected<void, base::command_error::CommandError> hide(const std::vector<std::string>& file_ids);

  // Deletes each file whose name the import took over; names the others back; drops the record.
  void settle(bool imported);

 private:
  const DbState& state_;
  std::vector<std::pair<std::string, std::string>> hidden_;  // id, name
  std::filesystem::path record_;
  int record_fd_ = -1;  // holds the record's lock
};

struct RecordedSetAsides {
  std::size_t settled = 0;              // files settled for imports that ended unsettled
  std::vector<std::string> held_ids;    // files that imports still running have set aside
};

// Settles the files that imports recorded and never settled (their records no longer locked),
// and names those that locked records list, to be left alone.
RecordedSetAsides settle_recorded_set_asides(const DbState& state);

}  // namespace kerno::exchange::overwrite_set_aside
