// Freeing the engine port from whatever listens on it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "engine/bundled/port.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::bundled::port {
namespace {

// Both tables are written as /proc/net/tcp shows them. Ports are hex: 2225 is 8192 + 512 + 32 + 5
// = 8741, while 2226 is 8742 and 1225 is 4645. IPv4 addresses have their bytes reversed, so
// 0100007F is 127.0.0.1. State 0A is a listening socket and 01 an established connection.
TEST(PortRelease, OnlyListeningSocketsOnThePort) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
      "   1: 0100007F:2225 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
      "   2: 0100007F:C350 0100007F:2225 01 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n"
      "   3: 00000000:2226 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 444 1 0\n"
      "   4: 00000000:1225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 555 1 0\n"
      "   5: 00000000:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 0 1 0\n"
      "   6: garbage\n"
      "   7: 0200007F:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 777 1 0\n"
      "   8: 0A00000A:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 888 1 0\n"
      "   9: 00000000:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 999 1 0\n";
  const std::string table6 =
      "  sl  local_address                         remote_address                        st ...\n"
      "   0: 00000000000000000000000001000000:2225 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 666 1 0\n"
      "   1: 00000000000000000000000000000000:2225 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 667 1 0\n"
      "   2: 0000000000000000FFFF00000100007F:2225 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 668 1 0\n"
      "   3: 000080FE00000000FF00000001000000:2225 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 669 1 0\n";
  // 127.0.0.2 and 10.0.0.10 do not take the engine's address; 127.0.0.1 and 0.0.0.0 do.
  EXPECT_EQ(listening_inodes(table, 8741), (std::vector<unsigned long>{111, 999}));
  EXPECT_EQ(listening_inodes(table6, 8741), (std::vector<unsigned long>{666, 667, 668}));
  // The entry list is wider than the inode list: three entries against two inodes for the same
  // table. Row 9 comes last, so table order is kept, and the size is asserted before index 2 is
  // read.
  const auto entries = loopback_listen_entries(table, 8741);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].uid, 1002u);
  EXPECT_EQ(entries[2].address, "00000000");
  EXPECT_TRUE(listening_inodes(table, 1).empty());
}

// The parsed number ends up as the target of a signal, where 0 and negative values address whole
// process groups and 1 is init. So 2 is the smallest accepted id, and signs, spaces, trailing
// characters and overflow give no id at all instead of a partial number.
TEST(PortRelease, ProcessIdsParsedStrictly) {
  struct Case {
    const char* text;
    std::optional<pid_t> pid;
  };
  // 2147483648 is one more than a 32-bit pid_t can hold; wrapped around, it would turn negative.
  const Case cases[] = {{"4242", 4242}, {"2", 2},         {"1", std::nullopt},  {"0", std::nullopt},
                        {"-5", std::nullopt}, {"+5", std::nullopt}, {" 5", std::nullopt}, {"5\n", std::nullopt},
                        {"12ab", std::nullopt}, {"", std::nullopt}, {"self", std::nullopt},
                        {"99999999999", std::nullopt}, {"2147483648", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_pid(c.text), c.pid);
  }
}

// The listener lives inside the test process, so a kill that did not leave out its own pid would
// end the test run itself. The lookup succeeds with an empty list, and the kill reports success
// with the port still open.
TEST(PortRelease, NeverSignalsItsOwnProcess) {
  httplib::Server server;
  server.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  testing::listen_like_the_engine(server);
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", 8741));
  std::thread serving([&] { server.listen_after_bind(); });
  ASSERT_TRUE(testing::wait_until([] { return testing::port_8741_listening(); }, std::chrono::seconds(5)));
  auto pids = listener_pids(8741);
  ASSERT_TRUE(pids.has_value());
  EXPECT_TRUE(pids->empty());
  EXPECT_TRUE(kill_loopback_listeners_on_port(8741).has_value());
  EXPECT_TRUE(testing::port_8741_listening());
  // The stop must come before the join, since listen_after_bind returns only once the server is
  // stopped.
  server.stop();
  serving.join();
}

TEST(PortRelease, ListenerOnAnotherLoopbackAddressIsLeftAlone) {
  auto bystander = std::make_unique<testing::BackgroundProcess>(
      std::vector<std::string>{testing::engine_executable()},
      testing::Env{{"ASR_HOST", "127.0.0.2"}, {"ASR_PORT", "8741"}, {"KERNO_LOCAL_TOKEN", std::nullopt}});
  // The conversion to bool tells whether an HTTP response came back; its status code plays no
  // part.
  auto bystander_up = [] {
    httplib::Client client("127.0.0.2", 8741);
    client.set_connection_timeout(1, 0);
    return static_cast<bool>(client.Get("/health"));
  };
  ASSERT_TRUE(testing::wait_until(bystander_up, std::chrono::seconds(30)));
  // The bystander was started by this same user and is already up, so the false answer comes from
  // its address and not from its owner.
  EXPECT_FALSE(loopback_listener_is_own_user(8741)) << "nothing listens for 127.0.0.1 yet";
  auto engine = testing::start_engine({});
  EXPECT_TRUE(loopback_listener_is_own_user(8741));

  ASSERT_TRUE(kill_loopback_listeners_on_port(8741).has_value());
  // The process may take a moment to vanish after the call returns, hence the polling; the
  // bystander is checked only afterwards, when a wrong signal would have had time to act.
  EXPECT_TRUE(testing::wait_until([&] { return !testing::process_alive(engine->pid()); }, std::chrono::seconds(5)));
  EXPECT_TRUE(testing::process_alive(bystander->pid()));
  EXPECT_TRUE(bystander_up());
  bystander.reset();
}

TEST(PortRelease, CommandEndsTheListenerAndSucceedsOnAFreePort) {
  testing::TempDir home;
  auto engine = testing::start_engine({});
  auto killed = testing::invoke(home.path(), "kill_loopback_asr_listeners_cmd");
  EXPECT_EQ(killed.exit_code, 0) << killed.out;
  EXPECT_EQ(killed.out, "null\n");
  // The port has to be closed as soon as the command returns, while the process itself is given up
  // to five seconds to disappear.
  EXPECT_FALSE(testing::port_8741_listening());
  EXPECT_TRUE(testing::wait_until([&] { return !testing::process_alive(engine->pid()); }, std::chrono::seconds(5)));

  // With nobody left on the port the command gives the same output and exit code, so a caller may
  // repeat it without checking first.
  auto again = testing::invoke(home.path(), "kill_loopback_asr_listeners_cmd");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "null\n");
}

}  // namespace
}  // namespace kerno::engine::bundled::port
