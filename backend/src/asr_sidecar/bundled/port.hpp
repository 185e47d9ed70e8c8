#pragma once
// Freeing the engine port: the processes holding a listening TCP socket on it (read from
// /proc) get SIGTERM, and those still listening 400 ms later SIGKILL. Our own process
// is never signalled.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::asr_sidecar::bundled::port {

// Socket inodes of the LISTEN entries on `port` in a /proc/net/tcp or tcp6 table.
std::vector<unsigned long> listening_inodes(std::string_view table, std::uint16_t port);

// A process id written as plain decimal digits, above 1 and within pid_t.
std::optional<pid_t> parse_pid(std::string_view text);

// Processes (other than ours) holding a listening socket on `port`.
std::expected<std::vector<pid_t>, std::string> listener_pids(std::uint16_t port);

std::expected<void, std::string> kill_loopback_listeners_on_port(std::uint16_t port);

// Command "kill_loopback_asr_listeners_cmd": the engine port 8741.
std::expected<void, std::string> kill_loopback_asr_listeners_cmd();

}  // namespace kerno::asr_sidecar::bundled::port
