// The installer's progress record and cancel flag, and the redirect into the CUDA
// installer's record while a CUDA install is active.
#include <gtest/gtest.h>

#include "base/handle.hpp"
#include "engine/cuda_install/progress.hpp"
#include "engine/cuda_install/types.hpp"
#include "engine/runtime/installer/commands.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "support/expected_error.hpp"

namespace kerno::engine::runtime::installer::progress {
namespace {

using cuda_install::types::AsrCudaInstallerState;
using types::LocalRuntimeInstallerState;

// The test keeps its own pointers to the two states it registers with the application, so it can
// look at, or change, the same objects the installer functions find through the handle.
// Registration happens in the constructor body, when the members declared after app_ already
// exist.
class InstallerProgressTest : public ::testing::Test {
 protected:
  InstallerProgressTest() {
    app_.manage(state_);
    app_.manage(cuda_);
  }
  base::AppHandle app_{base::AppConfig{}};
  std::shared_ptr<LocalRuntimeInstallerState> state_ = std::make_shared<LocalRuntimeInstallerState>();
  std::shared_ptr<AsrCudaInstallerState> cuda_ = std::make_shared<AsrCudaInstallerState>();
};

// The literal pins the key names, their order and that unset values are sent as null instead of
// being left out.
TEST_F(InstallerProgressTest, StartsIdleAndSendsEveryKey) {
  const Json wire = install_progress(app_);
  EXPECT_EQ(wire.dump(),
            R"({"phase":"idle","message":"","downloadedBytes":null,"totalBytes":null,"version":null,"error":null})");

  // An application without the installer state reads as idle. Progress writes and flag resets do
  // nothing there, but setting a cancel flag fails, because a job whose flag is stored nowhere
  // could not be cancelled.
  base::AppHandle bare{base::AppConfig{}};
  EXPECT_EQ(Json(install_progress(bare)), wire);
  update_progress(bare, "downloading", "x", std::nullopt, 1, 2, std::nullopt);  // no state: nothing happens
  EXPECT_EQ(install_progress(bare).phase, "idle");
  EXPECT_EQ(testing::error_of(set_cancel_handle(bare, std::make_shared<std::atomic<bool>>())), "local_runtime_state_missing");
  reset_cancel_handle(bare, nullptr);
}

// A value not passed is cleared, not carried over: the 10 of 100 bytes are gone once "installing"
// is written, and the version is gone after the error. A caller must repeat whatever should remain
// visible.
TEST_F(InstallerProgressTest, EveryWriteReplacesTheWholeRecord) {
  update_progress(app_, "downloading", "正在下载本机语音识别组件…", "1.2.0", 10, 100, std::nullopt);
  auto p = install_progress(app_);
  EXPECT_EQ(p.downloaded_bytes, 10u);
  EXPECT_EQ(p.total_bytes, 100u);
  update_progress(app_, "installing", "正在安装", "1.2.0", std::nullopt, std::nullopt, std::nullopt);
  p = install_progress(app_);
  EXPECT_EQ(p.phase, "installing");
  EXPECT_FALSE(p.downloaded_bytes);
  EXPECT_FALSE(p.total_bytes);
  update_progress(app_, "error", "失败", std::nullopt, std::nullopt, std::nullopt, "cancelled");
  EXPECT_EQ(Json(install_progress(app_)).dump(),
            R"({"phase":"error","message":"失败","downloadedBytes":null,"totalBytes":null,"version":null,"error":"cancelled"})");
}

// The state holds the very flag object the job watches, not a copy, so a store through the state
// is seen by the job.
TEST_F(InstallerProgressTest, CancelFlagIsSharedUntilReset) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(set_cancel_handle(app_, flag));
  {
    // The block releases the mutex before reset_cancel_handle works on the same state.
    std::lock_guard lock(state_->mutex);
    ASSERT_EQ(state_->cancel, flag);
    state_->cancel->store(true);
  }
  EXPECT_TRUE(flag->load());
  reset_cancel_handle(app_, flag);
  std::lock_guard lock(state_->mutex);
  EXPECT_FALSE(state_->cancel);
}

// A job publishes its final progress and only then drops its flag; a job begun in between
// keeps its own flag, so a cancel still reaches it.
TEST_F(InstallerProgressTest, AFinishedJobDoesNotDropTheFlagOfTheJobAfterIt) {
  auto first = std::make_shared<std::atomic<bool>>(false);
  // Two layers are checked: the call succeeded, and its inner value is empty or false, which is
  // how a started job is reported here.
  auto begun = begin_job(app_, first, {.phase = "downloading"});
  ASSERT_TRUE(begun && !*begun);
  // The first flag is still stored at this point. The second job can begin all the same, because
  // the final phase has already been published.
  update_progress(app_, "installed", "done", "1.0.0", std::nullopt, std::nullopt, std::nullopt);
  auto second = std::make_shared<std::atomic<bool>>(false);
  begun = begin_job(app_, second, {.phase = "verifying"});
  ASSERT_TRUE(begun && !*begun);
  // The reset names the flag it wants to drop. The stored one is now the second, so nothing is
  // removed and the cancel below reaches the second job only. Once the second is reset too, cancel
  // finds nothing and returns false.
  reset_cancel_handle(app_, first);
  EXPECT_EQ(commands::local_runtime_cancel_download(app_), true);
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(first->load());
  reset_cancel_handle(app_, second);
  EXPECT_EQ(commands::local_runtime_cancel_download(app_), false);
}

TEST_F(InstallerProgressTest, ActiveCudaInstallReceivesTheProgressInstead) {
  update_progress(app_, "installed", "done", "1.0.0", std::nullopt, std::nullopt, std::nullopt);
  // A busy phase without a flag, or a flag with an idle phase, is not an active CUDA install.
  cuda_install::progress::update_cuda_progress(app_, "downloading", "", std::nullopt, std::nullopt,
                                                            std::nullopt, std::nullopt);
  EXPECT_FALSE(cuda_install_active(app_));
  {
    // The phase is already "downloading", so adding the flag is the single change that makes the
    // install active.
    std::lock_guard lock(cuda_->mutex);
    cuda_->cancel = std::make_shared<std::atomic<bool>>(false);
  }
  EXPECT_TRUE(cuda_install_active(app_));

  // The message names the component twice, once with 本机 and once without, so both forms have to be
  // rewritten on the way into the other record.
  update_progress(app_, "downloading", "主下载源失败，正在续传本机语音识别组件；下载语音识别组件…", "2.0.0", 5, 50,
                  std::nullopt);
  auto cuda = cuda_install::progress::cuda_install_progress(app_);
  EXPECT_EQ(cuda.message, "主下载源失败，正在续传 GPU 加速组件；下载 GPU 加速组件…");
  EXPECT_EQ(cuda.downloaded_bytes, 5u);
  EXPECT_EQ(cuda.version, "2.0.0");
  // The installer's own record still holds what was written at the start of the test.
  EXPECT_EQ(install_progress(app_).phase, "installed");
  EXPECT_EQ(install_progress(app_).message, "done");
}

// The longer name 本机语音识别组件 contains the shorter 语音识别组件, so it has to be replaced first; otherwise
// a stray 本机 would remain. The space belongs after a verb such as 复制 or 下载, which is why the
// second result has none after 与.
TEST(CudaMessageRewrite, ReplacementsApplyInOrder) {
  EXPECT_EQ(rewrite_progress_message_for_cuda("正在复制本机语音识别组件…"), "正在复制 GPU 加速组件…");
  EXPECT_EQ(rewrite_progress_message_for_cuda("复制语音识别组件与本机语音识别组件"), "复制 GPU 加速组件与GPU 加速组件");
  EXPECT_EQ(rewrite_progress_message_for_cuda("下载GPU"), "下载 GPU");
  EXPECT_EQ(rewrite_progress_message_for_cuda("plain"), "plain");
}

}  // namespace
}  // namespace kerno::engine::runtime::installer::progress
