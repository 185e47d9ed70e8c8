// Cancellation by request id.
#include <gtest/gtest.h>

#include "transcription/cancel_cmd.hpp"
#include "transcription/poll_wait.hpp"

namespace kerno::transcription::cancel_cmd {
namespace {

// Blank input is reported as an error; an id nobody registered is a normal answer of false, so
// callers must tell the two apart.
TEST(TranscribeCancel, BlankAndUnknownIds) {
  TranscribeCancelState state;
  auto blank = project_cancel_transcribe(state, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "缺少转写请求 id。");
  EXPECT_EQ(project_cancel_transcribe(state, "nobody"), false);
}

TEST(TranscribeCancel, RegisteredRunIsCancelledOnce) {
  TranscribeCancelState state;
  // The padded id is reachable as "r1", which shows that registration trims it.
  CancelRegistration run(state, std::string(" r1 "));
  EXPECT_TRUE(ensure_transcribe_not_cancelled(run.context()));
  EXPECT_EQ(project_cancel_transcribe(state, "r1"), true);
  EXPECT_TRUE(run.context().cancelled());
  EXPECT_EQ(ensure_transcribe_not_cancelled(run.context()).error(), "转写已取消");
  // The first cancel uses up the entry, so repeating it returns false while the run itself stays
  // cancelled.
  EXPECT_EQ(project_cancel_transcribe(state, "r1"), false);
}

TEST(TranscribeCancel, SameIdTwiceCancelsTheEarlierRun) {
  TranscribeCancelState state;
  // A pointer lets the earlier run end first, the order in which a removal by id alone would hit
  // the wrong entry.
  auto first = std::make_unique<CancelRegistration>(state, std::string("r"));
  CancelRegistration second(state, std::string("r"));
  EXPECT_TRUE(first->context().cancelled());
  first.reset();  // its removal must not drop the newer run's entry
  EXPECT_TRUE(ensure_transcribe_not_cancelled(second.context()));
  EXPECT_EQ(project_cancel_transcribe(state, "r"), true);
}

TEST(TranscribeCancel, RunWithoutIdCannotBeCancelled) {
  TranscribeCancelState state;
  CancelRegistration run(state, std::string("  "));
  // With no state in the context there is nothing to look up, so the run is never seen as
  // cancelled.
  EXPECT_FALSE(run.context().state);
  EXPECT_EQ(project_cancel_transcribe(state, "anything"), false);
  EXPECT_TRUE(ensure_transcribe_not_cancelled(run.context()));
}

// Runs the wait on a fake clock whose sleep only records the length and advances the time, so the
// slices can be checked without real delays.
TEST(TranscribePollWait, SlicesEndAtTheCancel) {
  using namespace std::chrono_literals;
  std::int64_t now_ms = 0;
  std::vector<std::int64_t> sleeps;
  TranscribeCancelState state;
  CancelRegistration run(state, std::string("r"));
  poll_wait::PollClock clock{
      [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms)); },
      [&](std::chrono::milliseconds d) {
        sleeps.push_back(d.count());
        now_ms += d.count();
        // The cancel arrives from inside a sleep. The time reads 50, 100, then 150, so the third
        // slice is the first to reach 120.
        if (now_ms >= 120) project_cancel_transcribe(state, "r");
      }};
  // A zero wait succeeds without sleeping at all.
  EXPECT_TRUE(poll_wait::transcribe_poll_wait(0ms, run.context(), clock));
  EXPECT_TRUE(sleeps.empty());
  auto waited = poll_wait::transcribe_poll_wait(2s, run.context(), clock);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "转写已取消");
  // The cancel is noticed right after the slice in which it came, leaving the rest of the 2 s
  // unslept.
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{50, 50, 50}));
  EXPECT_EQ(poll_wait::transcribe_poll_wait(2s, run.context(), clock).error(), "转写已取消");
  EXPECT_EQ(sleeps.size(), 3u) << "a cancelled run does not sleep";

  // Nothing can cancel a run without an id: one sleep of the whole wait.
  CancelRegistration anonymous(state, std::nullopt);
  // The fake sleep cancels "r" again here, since the time is long past 120, but that does not
  // touch this run.
  EXPECT_TRUE(poll_wait::transcribe_poll_wait(2s, anonymous.context(), clock));
  EXPECT_EQ(sleeps.back(), 2000);
}

}  // namespace
}  // namespace kerno::transcription::cancel_cmd
