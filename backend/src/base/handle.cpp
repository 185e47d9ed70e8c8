/*
 * Ties together the two thread pools, the event sink and the exit state, with separate mutexes for
 * the sink and for the exit fields. Shutdown also runs from the destructor.
 */
#include "base/handle.hpp"

#include "utils/memory.hpp"

namespace kerno::base {

// The comma expression calls bound_allocator_arenas before either pool starts its threads. The
// pools read config_, so it must stay declared ahead of them.
AppHandle::AppHandle(AppConfig config)
    : config_((utils::memory::bound_allocator_arenas(), std::move(config))),
      workers_(config_.worker_threads),
      blocking_(config_.blocking_threads) {}

AppHandle::~AppHandle() { shutdown(); }

void AppHandle::set_event_sink(EventSink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void AppHandle::emit(const std::string& event, const Json& payload) const {
  // The sink runs with the mutex held, which serialises deliveries; a sink must not emit or
  // replace itself from inside the call.
  std::lock_guard lock(sink_mutex_);
  if (sink_.emit) sink_.emit(event, payload);
}

void AppHandle::send_channel(std::uint64_t channel, const Json& payload) const {
  std::lock_guard lock(sink_mutex_);
  if (sink_.send_channel) sink_.send_channel(channel, payload);
}

void AppHandle::request_exit(int code) {
  std::function<void(int)> listener;
  {
    std::lock_guard lock(exit_mutex_);
    // The first code is the one kept, yet the listener gets the code of each call.
    if (!exit_code_) exit_code_ = code;
    listener = exit_listener_;
  }
  // Called outside the lock, so the listener may itself query the exit state.
  if (listener) listener(code);
}

void AppHandle::request_restart() {
  {
    std::lock_guard lock(exit_mutex_);
    // Set before request_exit, so a listener already sees the restart flag.
    restart_ = true;
  }
  request_exit(0);
}

std::optional<int> AppHandle::exit_requested() const {
  std::lock_guard lock(exit_mutex_);
  return exit_code_;
}

bool AppHandle::restart_requested() const {
  std::lock_guard lock(exit_mutex_);
  return restart_;
}

void AppHandle::set_exit_listener(std::function<void(int)> listener) {
  std::lock_guard lock(exit_mutex_);
  exit_listener_ = std::move(listener);
}

void AppHandle::shutdown() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace kerno::base
