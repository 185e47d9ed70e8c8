// One managing process per data root, and the channel a second window launch uses to
// bring the first window forward.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "app/window_raise.hpp"
#include "base/instance_lock.hpp"
#include "support/test_support.hpp"

namespace kerno::app {
namespace {

using namespace std::chrono_literals;

TEST(InstanceLock, FirstHolderManagesUntilItGoes) {
  testing::TempDir root;
  auto first = base::InstanceState::claim(root.path());
  ASSERT_TRUE(first->managing());
  EXPECT_EQ(first->holder_pid(), std::nullopt);
  auto second = base::InstanceState::claim(root.path());
  EXPECT_FALSE(second->managing());
  EXPECT_EQ(second->holder_pid(), ::getpid());
  first.reset();
  EXPECT_TRUE(base::InstanceState::claim(root.path())->managing());

  testing::TempDir other;
  EXPECT_TRUE(base::InstanceState::claim(other.path())->managing()) << "another data root has its own lock";
  EXPECT_TRUE(base::InstanceState::claim(root.path() / "missing")->managing()) << "no lock file, nothing to defer to";
}

TEST(WindowRaise, RequestReachesTheListeningWindowOnly) {
  testing::TempDir root;
  EXPECT_FALSE(request_raise(root.path()));
  std::atomic<int> raised{0};
  {
    auto listener = RaiseListener::start(root.path(), [&] { ++raised; });
    ASSERT_TRUE(listener);
    EXPECT_TRUE(request_raise(root.path()));
    EXPECT_TRUE(request_raise(root.path()));
    EXPECT_TRUE(testing::wait_until([&] { return raised == 2; }, 5s));
  }
  EXPECT_FALSE(request_raise(root.path())) << "the socket goes with its listener";
  EXPECT_FALSE(std::filesystem::exists(root.path() / kRaiseSocketName));

  // A socket file left behind by a crashed window does not stop the next one.
  testing::write_file(root.path() / kRaiseSocketName, "stale");
  auto listener = RaiseListener::start(root.path(), [&] { ++raised; });
  ASSERT_TRUE(listener);
  EXPECT_TRUE(request_raise(root.path()));
  EXPECT_TRUE(testing::wait_until([&] { return raised == 3; }, 5s));
}

}  // namespace
}  // namespace kerno::app
