/*
 * Decides by an exclusive flock in the data root which process manages the engine. claim records
 * the outcome, and manages_engine reads it from the handle's registry. The kernel drops the lock
 * when its last descriptor closes, so a crashed holder leaves no stale lock.
 */
#include "base/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "utils/whole_file.hpp"

namespace kerno::base {

namespace {

std::optional<pid_t> read_holder(const std::filesystem::path& path) {
  auto text = utils::whole_file::read_file(path);
  if (!text) return std::nullopt;
  pid_t pid = 0;
  const char* end = text->data() + text->size();
  auto [stop, ec] = std::from_chars(text->data(), end, pid);
  // Parsing stops at the newline, so "4321\n" gives 4321; 0, 1 and negative numbers are refused.
  if (ec != std::errc() || pid <= 1) return std::nullopt;
  return pid;
}

}  // namespace

std::shared_ptr<InstanceState> InstanceState::claim(const std::filesystem::path& data_root) {
  std::shared_ptr<InstanceState> state(new InstanceState());
  const auto path = data_root / kLockFileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return state;
  int rc;
  // Only an interrupting signal causes a retry; a lock held elsewhere ends the loop at once.
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    ::close(fd);
    state->managing_ = false;
    state->holder_ = read_holder(path);
    return state;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Without truncation, writing "789\n" over "123456\n" would leave "56\n" behind. A failed write
  // loses the recorded id, not the lock.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  state->lock_fd_ = fd;
  return state;
}

InstanceState::~InstanceState() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool manages_engine(const base::AppHandle& app) {
  auto state = app.try_state<InstanceState>();
  return !state || state->managing();
}

}  // namespace kerno::base
