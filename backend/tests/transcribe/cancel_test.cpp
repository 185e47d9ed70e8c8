// Cancellation by request id.
#include <gtest/gtest.h>

#include "project/transcribe_cancel_cmd.hpp"

namespace kerno::project::transcribe_cancel_cmd {
namespace {

// The two outcomes differ in kind: a blank id is an error with a message, while an unknown one is
// a successful call that returns false.
TEST(TranscribeCancel, BlankAndUnknownIds) {
  TranscribeCancelState state;
  auto blank = project_cancel_transcribe(state, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "缺少转写请求 id。");
  EXPECT_EQ(project_cancel_transcribe(state, "nobody"), false);
}

TEST(TranscribeCancel, RegisteredRunIsCancelledOnce) {
  TranscribeCancelState state;
  // Registered with spaces around it and cancelled as plain "r1", so the registration has to trim
  // the id.
  CancelRegistration run(state, std::string(" r1 "));
  EXPECT_TRUE(ensure_transcribe_not_cancelled(run.context()));
  EXPECT_EQ(project_cancel_transcribe(state, "r1"), true);
  EXPECT_TRUE(run.context().cancelled());
  EXPECT_EQ(ensure_transcribe_not_cancelled(run.context()).error(), "转写已取消");
  // A second cancel finds nothing left to cancel and returns false, although the run is still
  // alive.
  EXPECT_EQ(project_cancel_transcribe(state, "r1"), false);
}

TEST(TranscribeCancel, SameIdTwiceCancelsTheEarlierRun) {
  TranscribeCancelState state;
  // Held by pointer so that the older registration can be destroyed while the newer one still
  // exists.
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
  // A blank id leaves the context without a state, so its cancellation check keeps passing.
  EXPECT_FALSE(run.context().state);
  EXPECT_EQ(project_cancel_transcribe(state, "anything"), false);
  EXPECT_TRUE(ensure_transcribe_not_cancelled(run.context()));
}

}  // namespace
}  // namespace kerno::project::transcribe_cancel_cmd
