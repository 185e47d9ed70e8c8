#pragma once
// The media durations one bundle import measures. Once a probe has failed, no further medium
// of the import is probed: a crafted medium can hold the import for one probe's deadline, not
// for one per file. Files left without a duration are measured when they are first opened.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "storage/db_state.hpp"

namespace kerno::exchange::project_bundle {

class MediumProbes {
 public:
  // Measures the file's medium and stores its duration; the duration, none on failure.
  using Probe =
      std::function<std::optional<double>(const DbState&, const std::string& file_id, const std::filesystem::path&)>;

  MediumProbes();
  explicit MediumProbes(Probe probe) : probe_(std::move(probe)) {}

  // Gives the file the duration of its medium, unless a probe of this import failed before.
  void settle_duration(const DbState& state, const std::string& file_id, const std::filesystem::path& medium);

 private:
  Probe probe_;
  bool failed_ = false;
};

}  // namespace kerno::exchange::project_bundle
