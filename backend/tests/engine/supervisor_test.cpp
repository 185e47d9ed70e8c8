// The supervisor snapshot's wire form and the launch report derived from it.
#include <gtest/gtest.h>

#include "engine/supervisor.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::supervisor {
namespace {

using bundled::launch::BundledAsrLaunchReport;

// Checks the snapshot as it is sent to the interface, first with only its fixed members and then
// with the optional ones set, and the launch report worked out from it. The key lists are compared
// in order, so adding or moving a member breaks these tests. The report depends on the phase, the
// executable source and the last error code together.
TEST(SupervisorSnapshot, NewSessionOnTheWire) {
  auto s = SupervisorSnapshot::new_session();
  Json j = s;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Members without a value are left out and not sent as null, so no pid, error, executable or
  // prepare phase appears here.
  EXPECT_EQ(keys, (std::vector<std::string>{"runtimeSessionId", "launchGeneration", "phase", "executableSource",
                                            "loopbackPort", "healthFresh", "localTokenManaged", "lastTransitionMs",
                                            "warmupCompleted", "lastActivityMs"}));
  EXPECT_TRUE(utils::uuid::is_canonical(j["runtimeSessionId"].get<std::string>()));
  EXPECT_EQ(j["phase"], "idle");
  EXPECT_EQ(j["executableSource"], "none");
  EXPECT_EQ(j["loopbackPort"], 8741);
  // A new session has seen neither a change nor any activity, so both times start out equal.
  EXPECT_EQ(j["lastTransitionMs"], j["lastActivityMs"]);
  // Each session gets its own id, even within one process.
  EXPECT_NE(SupervisorSnapshot::new_session().runtime_session_id, s.runtime_session_id);
}

TEST(SupervisorSnapshot, OptionalMembersInTheirPlace) {
  auto s = SupervisorSnapshot::new_session();
  s.phase = SupervisorPhase::Ready;
  s.executable_source = ExecutableSource::BundledMedia;
  s.managed_child_pid = 4242;
  s.last_error_code = "asr_warmup_failed";
  s.active_executable = "kerno-asr-sidecar";
  s.prepare_phase = "running";
  Json j = s;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The optional members take fixed places between the others and are not added at the end; the
  // pid, for example, comes right after the source.
  EXPECT_EQ(keys, (std::vector<std::string>{"runtimeSessionId", "launchGeneration", "phase", "executableSource",
                                            "managedChildPid", "loopbackPort", "healthFresh", "localTokenManaged",
                                            "lastTransitionMs", "lastErrorCode", "activeExecutable",
                                            "warmupCompleted", "lastActivityMs", "preparePhase"}));
  EXPECT_EQ(j["executableSource"], "bundled_media");
  EXPECT_EQ(j["managedChildPid"], 4242);
}

TEST(LaunchReport, DerivedFromPhaseSourceAndError) {
  const std::string warmup = "侧车预热失败（不影响空闲回收后的再次启动）。";
  struct Case {
    SupervisorPhase phase;
    ExecutableSource source;
    std::optional<std::string> code;
    BundledAsrLaunchReport report;
  };
  // Stopped is the phase that needs the other two values: with a bundled source and no error it is
  // an idle stop after a good launch, without a source nothing was tried, and with spawn_failed it
  // is not a success. A failed warm-up leaves a ready engine successful and only adds a detail. An
  // unknown code becomes the detail unchanged.
  const Case cases[] = {
      {SupervisorPhase::Idle, ExecutableSource::None, std::nullopt, {false, false, std::nullopt}},
      {SupervisorPhase::Probing, ExecutableSource::None, std::nullopt, {false, false, std::nullopt}},
      {SupervisorPhase::Unmanaged, ExecutableSource::DevSource, std::nullopt, {false, false, std::nullopt}},
      {SupervisorPhase::Spawning, ExecutableSource::None, std::nullopt, {true, false, std::nullopt}},
      {SupervisorPhase::Warming, ExecutableSource::None, std::nullopt, {true, false, std::nullopt}},
      {SupervisorPhase::Degraded, ExecutableSource::None, "port_foreign", {true, false, "8741 端口被其他程序占用。"}},
      {SupervisorPhase::Ready, ExecutableSource::BundledMedia, std::nullopt, {true, true, std::nullopt}},
      {SupervisorPhase::Ready, ExecutableSource::BundledMedia, "asr_warmup_failed", {true, true, warmup}},
      {SupervisorPhase::Stopped, ExecutableSource::BundledMedia, std::nullopt, {true, true, std::nullopt}},
      {SupervisorPhase::Stopped, ExecutableSource::None, std::nullopt, {false, false, std::nullopt}},
      {SupervisorPhase::Stopped, ExecutableSource::BundledMedia, "spawn_failed",
       {false, false, "无法启动内置侧车可执行文件。"}},
      {SupervisorPhase::Degraded, ExecutableSource::None, "something_new", {true, false, "something_new"}},
  };
  for (const auto& c : cases) {
    // Names the failing case by its phase and error code, with a dash where there is none.
    SCOPED_TRACE(Json(c.phase).dump() + " " + c.code.value_or("-"));
    // Only the three members set below differ from a new session, so nothing else can sway the
    // report.
    auto s = SupervisorSnapshot::new_session();
    s.phase = c.phase;
    s.executable_source = c.source;
    s.last_error_code = c.code;
    EXPECT_EQ(derive_launch_report(s), c.report);
  }
  // A report that was not filled in says that nothing was attempted, and has no detail member.
  Json initial = BundledAsrLaunchReport{};
  EXPECT_EQ(initial.dump(), R"({"attempted":false,"success":false})");
}

}  // namespace
}  // namespace kerno::engine::supervisor
