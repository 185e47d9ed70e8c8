#include "exchange/project_bundle/medium_probes.hpp"

#include <thread>

#include "storage/queries.hpp"
#include "utils/stop_request.hpp"
#include "utils/test_seams.hpp"
#include "utils/whole_file.hpp"

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Tests hold a probe open (test seam): the program creates the file this names and waits while
// it is there, until the probe's deadline or a stop request.
void hold_probe_for_tests(Clock::time_point deadline) {
  const char* marker = utils::test_seams::env("KERNO_TEST_HOLD_BUNDLE_PROBE");
  if (!marker || !*marker) return;
  (void)utils::whole_file::replace_file(marker, "held");
  std::error_code ec;
  while (fs::exists(marker, ec) && Clock::now() < deadline && !utils::stop_request::stop_requested())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::optional<double> probe_medium(const DbState& state, const std::string& file_id, const fs::path& medium,
                                   std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  hold_probe_for_tests(until);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  if (left <= std::chrono::milliseconds(0) || utils::stop_request::stop_requested()) return std::nullopt;
  return storage::queries::persist_probed_file_duration(state, file_id, medium, left);
}

}  // namespace

MediumProbes::MediumProbes(std::chrono::milliseconds budget) : MediumProbes(probe_medium, budget) {}

void MediumProbes::settle_duration(const DbState& state, const std::string& file_id, const fs::path& medium) {
  if (failed_ || utils::stop_request::stop_requested()) return;
  const auto now = Clock::now();
  if (!deadline_) deadline_ = now + budget_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now);
  if (left <= std::chrono::milliseconds(0)) return;
  if (!probe_(state, file_id, medium, left)) failed_ = true;
}

}  // namespace kerno::exchange::project_bundle
