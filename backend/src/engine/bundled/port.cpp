/*
 * Finds who listens on a port by reading the kernel's TCP tables, and ends those processes.
 * loopback_listen_entries parses one table; the owner checks compare the uids of its entries,
 * while listener_pids turns their inodes into process ids by looking for matching socket links
 * under /proc. kill_loopback_listeners_on_port runs that search twice, once before each signal.
 * Nothing is cached, so an answer describes only the moment of its reads.
 */
#include "engine/bundled/port.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "engine/probe.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::bundled::port {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListenState = "0A";

std::expected<std::string, std::string> read_table(const char* path) { return utils::whole_file::read_file(path); }

void signal_all(const std::vector<pid_t>& pids, int sig) {
  const pid_t self = ::getpid();
  for (pid_t pid : pids) {
    // kill treats 0 and negative ids as process groups, and 1 is init, so only ids above 1 are
    // passed on; a failed kill is ignored.
    if (pid > 1 && pid != self) ::kill(pid, sig);
  }
}

}  // namespace

std::vector<ListenEntry> loopback_listen_entries(std::string_view table, std::uint16_t port) {
  // 127.0.0.1, 0.0.0.0, ::1, :: and ::ffff:127.0.0.1 as the kernel writes them.
  static const std::set<std::string, std::less<>> blocking = {
      "0100007F", "00000000", "00000000000000000000000001000000", "00000000000000000000000000000000",
      "0000000000000000FFFF00000100007F"};
  // Four upper-case hex digits, as in the table: 8741 becomes 2225 and 80 becomes 0050.
  const std::string wanted_port = fmt::format("{:04X}", port);
  std::vector<ListenEntry> entries;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // Counted from 0, field 1 is the local address and port, 3 the state, 7 the uid and 9 the
    // inode, so a shorter line is skipped.
    if (f.size() < 10 || f[3] != kListenState) continue;
    const auto colon = f[1].rfind(':');
    if (colon == std::string::npos || f[1].substr(colon + 1) != wanted_port) continue;
    ListenEntry entry{.address = f[1].substr(0, colon)};
    if (!blocking.contains(entry.address)) continue;
    unsigned long uid = 0;
    auto [uid_end, uid_ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    // The uid, like the inode below, must be a number to its last character; otherwise the line is
    // dropped.
    if (uid_ec != std::errc() || uid_end != f[7].data() + f[7].size()) continue;
    entry.uid = static_cast<uid_t>(uid);
    auto [end, ec] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), entry.inode);
    if (ec != std::errc() || end != f[9].data() + f[9].size()) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<unsigned long> listening_inodes(std::string_view table, std::uint16_t port) {
  std::vector<unsigned long> inodes;
  for (const auto& entry : loopback_listen_entries(table, port))
    if (entry.inode != 0) inodes.push_back(entry.inode);
  return inodes;
}

namespace {

// The LISTEN entries for 127.0.0.1 on `port` of both tables.
std::vector<ListenEntry> loopback_listeners(std::uint16_t port) {
  std::vector<ListenEntry> entries;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto table = read_table(path)) std::ranges::move(loopback_listen_entries(*table, port), std::back_inserter(entries));
  }
  return entries;
}

bool owned_by_self(const ListenEntry& entry) { return entry.uid == ::geteuid(); }

}  // namespace

bool loopback_listener_is_own_user(std::uint16_t port) {
  const auto entries = loopback_listeners(port);
  // all_of is true for an empty list, hence the separate test: no listener means false here.
  return !entries.empty() && std::ranges::all_of(entries, owned_by_self);
}

bool loopback_listener_of_other_user(std::uint16_t port) {
  return !std::ranges::all_of(loopback_listeners(port), owned_by_self);
}

std::optional<pid_t> parse_pid(std::string_view text) {
  // Ten digits always fit in long long, so the range test below sees the true value: 4294967295
  // parses and is then refused as above INT_MAX.
  if (text.empty() || text.size() > 10 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value <= 1 || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::expected<std::vector<pid_t>, std::string> listener_pids(std::uint16_t port) {
  auto v4 = read_table("/proc/net/tcp");
  if (!v4) return std::unexpected(v4.error());
  std::set<std::string> sockets;
  for (auto inode : listening_inodes(*v4, port)) sockets.insert(fmt::format("socket:[{}]", inode));
  // Only the IPv4 table is required; without tcp6 the search goes on with the IPv4 sockets.
  if (auto v6 = read_table("/proc/net/tcp6")) {
    for (auto inode : listening_inodes(*v6, port)) sockets.insert(fmt::format("socket:[{}]", inode));
  }
  std::vector<pid_t> pids;
  if (sockets.empty()) return pids;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = parse_pid(it->path().filename().string());
    if (!pid || *pid == self) continue;
    std::error_code fd_ec;
    // A process whose fd folder cannot be opened, because it has ended or belongs to another user,
    // sets fd_ec and is passed over without an error.
    for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
      std::error_code link_ec;
      auto target = fs::read_symlink(fd->path(), link_ec);
      if (!link_ec && sockets.contains(target.string())) {
        pids.push_back(*pid);
        // One match is enough; going on could list the pid twice.
        break;
      }
    }
  }
  return pids;
}

std::expected<void, std::string> kill_loopback_listeners_on_port(std::uint16_t port) {
  auto first = listener_pids(port);
  if (!first) return std::unexpected(fmt::format("无法执行 lsof：{}", first.error()));
  if (first->empty()) return {};
  signal_all(*first, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Searched again rather than reusing the first list, so a process that closed its socket within
  // the 400 ms is spared SIGKILL.
  auto second = listener_pids(port);
  if (!second) return std::unexpected(fmt::format("无法执行 lsof：{}", second.error()));
  signal_all(*second, SIGKILL);
  return {};
}

std::expected<void, std::string> kill_loopback_asr_listeners_cmd() {
  return kill_loopback_listeners_on_port(probe::kEnginePort);
}

}  // namespace kerno::engine::bundled::port
