/*
 * Lets one process ask another, over a unix socket in the data root, to raise its window. The
 * listener's thread waits on the socket and on a stop pipe; the destructor writes to that pipe and
 * joins before closing the descriptors.
 */
#include "app/window_raise.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace kerno::app {

namespace {

constexpr std::string_view kRaiseMessage = "raise\n";

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its ending zero: with Linux's 108-byte sun_path, 107 bytes fit and 108
  // are refused.
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

}  // namespace

std::unique_ptr<RaiseListener> RaiseListener::start(const std::filesystem::path& data_root,
                                                    std::function<void()> on_raise) {
  std::unique_ptr<RaiseListener> listener(new RaiseListener());
  listener->path_ = data_root / kRaiseSocketName;
  listener->on_raise_ = std::move(on_raise);
  auto addr = socket_address(listener->path_);
  if (!addr) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  listener->listen_fd_ = fd;
  // Only the lock holder listens, so a socket file left behind is stale.
  ::unlink(listener->path_.c_str());
  // The mask makes bind create the socket file for the owner alone. It applies to the whole
  // process, so it is put back straight after.
  const mode_t old_mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) == 0;
  ::umask(old_mask);
  // Returning null destroys the listener, whose destructor closes what was opened so far.
  if (!bound || ::listen(fd, 4) != 0 || ::pipe2(listener->stop_pipe_, O_CLOEXEC) != 0) return nullptr;
  listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
  return listener;
}

RaiseListener::~RaiseListener() {
  if (thread_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) ::close(fd);
  if (listen_fd_ >= 0) ::unlink(path_.c_str());
}

void RaiseListener::serve() {
  for (;;) {
    pollfd polled[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(polled, 2, -1) < 0) continue;
    // Stop is checked before clients, so pending requests can't delay shutdown.
    if (polled[1].revents != 0) return;
    if (!(polled[0].revents & POLLIN)) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    pollfd readable{client, POLLIN, 0};
    char buf[16] = {};
    // A client that connects but sends nothing holds the thread for at most 1000 ms. The buffer is
    // larger than the six-byte message, so longer input doesn't compare equal.
    ssize_t got = ::poll(&readable, 1, 1000) == 1 ? ::read(client, buf, sizeof buf) : -1;
    ::close(client);
    if (got > 0 && std::string_view(buf, static_cast<std::size_t>(got)) == kRaiseMessage && on_raise_) on_raise_();
  }
}

bool request_raise(const std::filesystem::path& data_root) {
  auto addr = socket_address(data_root / kRaiseSocketName);
  if (!addr) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE. True means the
  // message was sent, not that the window was raised.
  const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) == 0 &&
                    ::send(fd, kRaiseMessage.data(), kRaiseMessage.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(kRaiseMessage.size());
  ::close(fd);
  return sent;
}

}  // namespace kerno::app
