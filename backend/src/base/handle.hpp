#pragma once
// The application handle: state registry, event delivery, executors and resource folder.
// The desktop window, `--serve` and `--invoke` each build one and share everything else.
#include <asio/thread_pool.hpp>
#include <asio/post.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "utils/json.hpp"
#include "utils/memory.hpp"

namespace kerno::base {

// Where events go: the window's script, the browser bridge's event stream, or stderr.
struct EventSink {
  std::function<void(const std::string& event, const Json& payload)> emit;
  std::function<void(std::uint64_t channel, const Json& payload)> send_channel;
};

struct AppConfig {
  std::optional<std::filesystem::path> resource_dir;
  std::optional<std::filesystem::path> app_data_base_dir;  // per-user data folder of the bundle id
  std::size_t worker_threads = 8;
  // Disk and CPU work, and waits on child processes and dialogs.
  std::size_t blocking_threads = utils::memory::pool_threads(8, 16);
  // Whether set-up starts (or adopts) the local engine and its watchdog; an `--invoke` of a
  // command that never reaches the engine leaves it out.
  bool engine_start_task = true;
};

class AppHandle {
 public:
  explicit AppHandle(AppConfig config);
  ~AppHandle();
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  // Registers a state object; a second registration of the same type keeps the first.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::unique_lock lock(states_mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(value));
  }

  template <class T>
  std::shared_ptr<T> try_state() const {
    std::shared_lock lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  void set_event_sink(EventSink sink);
  void emit(const std::string& event, const Json& payload) const;
  void send_channel(std::uint64_t channel, const Json& payload) const;

  const std::optional<std::filesystem::path>& resource_dir() const { return config_.resource_dir; }
  // The per-user application data folder, or the reason it cannot be named.
  std::optional<std::filesystem::path> app_data_base_dir() const { return config_.app_data_base_dir; }
  bool engine_start_task() const { return config_.engine_start_task; }

  asio::thread_pool& workers() { return workers_; }
  asio::thread_pool& blocking() { return blocking_; }

  // Runs `fn` on the blocking pool and waits for its result. A task the pool drops at
  // shutdown ends the wait with std::future_error (broken promise).
  template <class Fn>
  auto run_blocking(Fn&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
    auto future = task->get_future();
    asio::post(blocking_, [task] { (*task)(); });
    return future.get();
  }

  // Process control requested by the front end or a command.
  void request_exit(int code);
  void request_restart();
  std::optional<int> exit_requested() const;
  bool restart_requested() const;
  void set_exit_listener(std::function<void(int)> listener);

  // Stops the executors: running work finishes, queued work is dropped.
  void shutdown();

 private:
  AppConfig config_;
  mutable std::shared_mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  mutable std::mutex sink_mutex_;
  EventSink sink_;
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  mutable std::mutex exit_mutex_;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::function<void(int)> exit_listener_;
};

}  // namespace kerno::base
