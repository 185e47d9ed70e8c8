#pragma once
// Freeing the engine port: the processes holding a listening TCP socket on it whose
// address blocks the engine's bind to 127.0.0.1 (read from /proc) get SIGTERM, and those
// still listening 400 ms later SIGKILL. Our own process is never signalled. Also tells
// who owns the listener that answers on 127.0.0.1.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::engine::bundled::port {

// One LISTEN entry of a /proc/net/tcp or tcp6 table.
struct ListenEntry {
  std::string address;  // the local address as the table writes it (hex)
  uid_t uid = 0;
  unsigned long inode = 0;
};

// The LISTEN entries on `port` whose address takes 127.0.0.1 from the engine: 127.0.0.1,
// 0.0.0.0, ::1, :: and ::ffff:127.0.0.1. Listeners on other addresses are left out.
std::vector<ListenEntry> loopback_listen_entries(std::string_view table, std::uint16_t port);

// Socket inodes of those entries (inode 0 left out).
std::vector<unsigned long> listening_inodes(std::string_view table, std::uint16_t port);

// True when something listens for 127.0.0.1 on `port` and every such listener belongs
// to this process's user.
bool loopback_listener_is_own_user(std::uint16_t port);

// True when a listener for 127.0.0.1 on `port` belongs to another user.
bool loopback_listener_of_other_user(std::uint16_t port);

// A process id written as plain decimal digits, above 1 and within pid_t.
std::optional<pid_t> parse_pid(std::string_view text);

// Processes (other than ours) holding a listening socket on `port`.
std::expected<std::vector<pid_t>, std::string> listener_pids(std::uint16_t port);

std::expected<void, std::string> kill_loopback_listeners_on_port(std::uint16_t port);

// Command "kill_loopback_asr_listeners_cmd": the engine port 8741.
std::expected<void, std::string> kill_loopback_asr_listeners_cmd();

}  // namespace kerno::engine::bundled::port
