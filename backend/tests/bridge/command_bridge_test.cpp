// The program's end does not wait for a peer that never answers: ending the runtime stops every
// HTTP transfer in progress, however long its own time-out, and refuses later ones. The switch is
// for the whole process, so each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "app/lib.hpp"
#include "bridge/command_bridge.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"
#include "utils/http.hpp"
#include "utils/stop_request.hpp"

namespace kerno {
namespace {

using namespace std::chrono_literals;

// Listens on a loopback port and never accepts: a connection is made and no answer ever comes.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
  }
  ~SilentPeer() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::shared_ptr<utils::http::HttpClient> client_without_time_out() {
  return utils::http::build_http_client(false, {.connect = 600s, .total = 0ms}).value();
}

// Exits 0 when a transfer to a silent peer, waiting while `end` runs, comes back Aborted within a
// minute; 1 when it still waits, 2 when it ended otherwise.
template <class End>
[[noreturn]] void exit_with_the_transfer_after(End end) {
  SilentPeer peer;
  auto client = client_without_time_out();
  auto pending = std::async(std::launch::async, [&] { return client->send({.url = peer.url()}); });
  end();
  if (pending.wait_for(60s) != std::future_status::ready) std::_Exit(1);
  auto result = pending.get();
  std::_Exit(!result && result.error().kind == utils::http::HttpErrorKind::Aborted ? 0 : 2);
}

class ProgramEnd : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProgramEnd, EndingTheRuntimeStopsATransferThatWaitsOnASilentPeer) {
  testing::TempDir home;
  testing::ScopedEnv env({{"XDG_DATA_HOME", home.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
  EXPECT_EXIT(exit_with_the_transfer_after([] {
                auto runtime = bridge::Runtime::start(app::lib::default_app_config(), app::lib::lifecycle());
                if (!runtime) std::_Exit(3);
                runtime->reset();
              }),
              ::testing::ExitedWithCode(0), "")
      << "exit 1: the transfer still waited a minute after the runtime ended";
}

TEST_F(ProgramEnd, EndingTheRuntimeAsksLongWorkToStop) {
  testing::TempDir home;
  testing::ScopedEnv env({{"XDG_DATA_HOME", home.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
  EXPECT_EXIT(
      {
        auto runtime = bridge::Runtime::start(app::lib::default_app_config(), app::lib::lifecycle());
        if (!runtime) std::_Exit(3);
        if (utils::stop_request::stop_requested()) std::_Exit(2);
        runtime->reset();
        std::_Exit(utils::stop_request::stop_requested() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << "exit 1: nothing asked a seed's copy or an import to stop when the runtime ended";
}

TEST_F(ProgramEnd, NoTransferStartsOnceTheProgramEnds) {
  EXPECT_EXIT(
      {
        SilentPeer peer;
        auto client = client_without_time_out();
        utils::http::end_transfers_for_exit();
        auto result = client->send({.url = peer.url()});
        std::_Exit(!result && result.error().kind == utils::http::HttpErrorKind::Aborted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kerno
