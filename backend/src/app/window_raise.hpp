#pragma once
// The small local channel by which a second window launch asks the window of the
// managing process to come to the front: a unix socket in the data root.
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace kerno::app {

inline constexpr const char* kRaiseSocketName = "kerno-window.sock";

// Listens on the data root's socket while it lives and calls `on_raise` (on its own
// thread) for every raise request.
class RaiseListener {
 public:
  // None when the socket cannot be made.
  static std::unique_ptr<RaiseListener> start(const std::filesystem::path& data_root, std::function<void()> on_raise);
  ~RaiseListener();
  RaiseListener(const RaiseListener&) = delete;
  RaiseListener& operator=(const RaiseListener&) = delete;

 private:
  RaiseListener() = default;
  void serve();

  std::filesystem::path path_;
  std::function<void()> on_raise_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

// Asks the window listening in `data_root` to come to the front; false when none answered.
bool request_raise(const std::filesystem::path& data_root);

}  // namespace kerno::app
