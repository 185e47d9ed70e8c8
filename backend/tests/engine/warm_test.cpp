// The watchdog's health check and the warm-up against a stand-in engine on 8741.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "engine/bundled/launch.hpp"
#include "engine/local_token.hpp"
#include "engine/loopback_http.hpp"
#include "engine/supervisor.hpp"
#include "engine/warm.hpp"
#include "support/kerno_serve.hpp"

namespace kerno::engine {
namespace {

using supervisor::SupervisorPhase;

// Serves the engine's health, prepare-status and warm-up routes on port 8741 from a local HTTP
// server and drives the supervisor's watchdog and the warm-up against it. Tests change the answers
// through atomic fields, because the handlers run on server threads. Set-up waits until the port
// listens, then registers the supervisor and launch states and sets the phase to Ready, the
// starting point of each test. The tests then read the outcome from the supervisor snapshot and
// the launch report.
class StandInEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
      res.status = health_status_.load();
      // selected_model_ready stays false, so setting cached_only_ describes a model that is on
      // disk but not loaded.
      Json body = {{"service", "kerno-asr"}, {"status", "ok"}, {"funasr_required_models_cached", cached_only_.load()},
                   {"selected_model_ready", false}};
      res.set_content(body.dump(), "application/json");
    });
    server_.Get("/v1/models/prepare-status", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"phase", preparing_.load() ? "running" : "idle"}}.dump(), "application/json");
    });
    server_.Post("/v1/models/warmup", [this](const httplib::Request& req, httplib::Response& res) {
      ++warmups_;
      // This is a plain string, so tests read it only after run_warmup_once has returned.
      token_seen_ = req.get_header_value("x-kerno-local-token");
      res.status = warmup_status_.load();
      // The failure body is longer than the client's excerpt, which lets a test see it being cut.
      res.set_content(warmup_status_.load() == 200 ? R"({"status":"ok"})" : std::string(2000, 'e'), "text/plain");
    });
    testing::listen_like_the_engine(server_);
    ASSERT_TRUE(server_.bind_to_port("127.0.0.1", 8741));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    ASSERT_TRUE(testing::wait_until([] { return testing::port_8741_listening(); }, std::chrono::seconds(5)));
    app_.manage(std::make_shared<supervisor::AsrSupervisorState>());
    app_.manage(std::make_shared<bundled::launch::BundledAsrLaunchState>());
    supervisor::set_phase(app_, SupervisorPhase::Ready);
  }
  void TearDown() override {
    // listen_after_bind() returns only once the server is stopped, so stop() has to come before
    // join().
    server_.stop();
    thread_.join();
    // The token is process-wide and would otherwise carry over into the next test.
    local_token::set_managed_local_token(std::nullopt);
  }
  supervisor::SupervisorSnapshot snap() { return supervisor::snapshot(app_); }
  // The state pointer is dereferenced unchecked, which relies on SetUp having registered the
  // launch state.
  bundled::launch::BundledAsrLaunchReport report() {
    return bundled::launch::bundled_asr_launch_report(*app_.try_state<bundled::launch::BundledAsrLaunchState>());
  }

  httplib::Server server_;
  std::thread thread_;
  std::atomic<int> health_status_{200};
  std::atomic<int> warmup_status_{200};
  std::atomic<bool> cached_only_{false};
  std::atomic<bool> preparing_{false};
  std::atomic<int> warmups_{0};
  std::string token_seen_;
  base::AppHandle app_{base::AppConfig{}};
};

TEST_F(StandInEngine, HealthLostAndRegainedUnlessBusy) {
  // Health already fails here, but a running model preparation excuses it: the tick returns true
  // and the phase stays Ready.
  health_status_ = 503;
  preparing_ = true;
  EXPECT_TRUE(supervisor::watchdog_tick(app_));
  EXPECT_EQ(snap().phase, SupervisorPhase::Ready);

  preparing_ = false;
  // A warm-up in flight is the second excuse, tested with preparation switched off. The flag is
  // global and has to be lowered again before the real loss is checked.
  warm::WARMUP_IN_FLIGHT = true;
  EXPECT_TRUE(supervisor::watchdog_tick(app_));
  EXPECT_EQ(snap().phase, SupervisorPhase::Ready);
  warm::WARMUP_IN_FLIGHT = false;

  // With neither excuse left, the same 503 counts as lost health and also reaches the launch
  // report.
  EXPECT_FALSE(supervisor::watchdog_tick(app_));
  EXPECT_EQ(snap().phase, SupervisorPhase::Degraded);
  EXPECT_EQ(snap().last_error_code, "health_lost");
  EXPECT_EQ(report(), (bundled::launch::BundledAsrLaunchReport{true, false, "侧车曾就绪但后续 /health 不可用。"}));

  health_status_ = 200;
  EXPECT_TRUE(supervisor::watchdog_tick(app_));
  EXPECT_EQ(snap().phase, SupervisorPhase::Ready);
  EXPECT_EQ(snap().last_error_code, std::nullopt);
  EXPECT_EQ(report(), (bundled::launch::BundledAsrLaunchReport{true, true, std::nullopt}));

  // A healthy answer lifts only the health_lost degradation. One noted for another reason, here
  // port_foreign, stays, although the tick itself returns true.
  supervisor::note_degraded(app_, "port_foreign");
  EXPECT_TRUE(supervisor::watchdog_tick(app_));
  EXPECT_EQ(snap().phase, SupervisorPhase::Degraded);
}

TEST_F(StandInEngine, WarmupOnceWithTheToken) {
  local_token::set_managed_local_token("kerno-warm");
  warm::run_warmup_once(app_);
  EXPECT_EQ(warmups_.load(), 1);
  EXPECT_EQ(token_seen_, "kerno-warm");
  EXPECT_TRUE(snap().warmup_completed);
  // The completed flag makes the second call return without another POST.
  warm::run_warmup_once(app_);
  EXPECT_EQ(warmups_.load(), 1);
}

TEST_F(StandInEngine, FailedWarmupKeepsTheEngineReady) {
  warmup_status_ = 503;
  warm::run_warmup_once(app_);
  EXPECT_EQ(warmups_.load(), 1);
  EXPECT_FALSE(snap().warmup_completed);
  // A failed warm-up records an error code but does not degrade the engine, and completion stays
  // false.
  EXPECT_EQ(snap().phase, SupervisorPhase::Ready);
  EXPECT_EQ(snap().last_error_code, "asr_warmup_failed");
  EXPECT_EQ(report(), (bundled::launch::BundledAsrLaunchReport{true, true, "侧车预热失败（不影响空闲回收后的再次启动）。"}));
  // The flag must come down on failure too, or the watchdog would go on excusing failed health
  // checks.
  EXPECT_FALSE(warm::WARMUP_IN_FLIGHT.load());

  auto posted = loopback_http::loopback_post_ok(loopback_http::kWarmupUrl, {});
  ASSERT_FALSE(posted.has_value());
  // The error text keeps 500 of the 2000 bytes in the body.
  EXPECT_EQ(posted.error(), "loopback POST HTTP 503 Service Unavailable: " + std::string(500, 'e'));
}

TEST_F(StandInEngine, WarmupDeferredWhileTheModelIsOnlyOnDisk) {
  cached_only_ = true;
  warm::run_warmup_once(app_);
  // A cached model that is not loaded holds the POST back, and completion is not claimed.
  EXPECT_EQ(warmups_.load(), 0);
  EXPECT_FALSE(snap().warmup_completed);
}

}  // namespace
}  // namespace kerno::engine
