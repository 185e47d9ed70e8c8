/*
 * Measures media durations under a shared time budget. The constructor without a probe argument
 * wires in probe_medium, which goes through the storage queries. settle_duration decides whether a
 * probe may still run and how long it gets, and keeps the deadline and a failure for later calls.
 */
#include "exchange/project_bundle/medium_probes.hpp"

#include "storage/queries.hpp"
#include "utils/stop_request.hpp"
#include "utils/test_hold.hpp"

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::optional<double> probe_medium(const DbState& state, const std::string& file_id, const fs::path& medium,
                                   std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  // Tests hold a probe open until its deadline or a stop request.
  utils::test_hold::hold_while_marked("KERNO_TEST_HOLD_BUNDLE_PROBE", [until] {
    return Clock::now() < until && !utils::stop_request::stop_requested();
  });
  // Time spent in the hold counts against the deadline, and the cast drops fractions, so less than
  // 1 ms left counts as none.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  if (left <= std::chrono::milliseconds(0) || utils::stop_request::stop_requested()) return std::nullopt;
  return storage::queries::persist_probed_file_duration(state, file_id, medium, left);
}

}  // namespace

MediumProbes::MediumProbes(std::chrono::milliseconds budget) : MediumProbes(probe_medium, budget) {}

void MediumProbes::settle_duration(const DbState& state, const std::string& file_id, const fs::path& medium) {
  if (failed_ || utils::stop_request::stop_requested()) return;
  const auto now = Clock::now();
  // Set once, so time between probes counts too: with 60 s, a second call 50 s after the first
  // gets 10 s.
  if (!deadline_) deadline_ = now + budget_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now);
  if (left <= std::chrono::milliseconds(0)) return;
  if (!probe_(state, file_id, medium, left)) failed_ = true;
}

}  // namespace kerno::exchange::project_bundle
