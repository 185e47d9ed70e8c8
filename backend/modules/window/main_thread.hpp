#pragma once
// Running work on the GTK main loop from any thread.
#include <glib.h>

#include <functional>
#include <future>
#include <thread>

namespace kerno::window::main_thread {

// Queues `fn` on the main loop.
inline void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the main loop and waits for its result (runs in place on the main thread).
template <class Fn>
auto run_and_wait(Fn fn) -> decltype(fn()) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  post([task] { (*task)(); });
  return future.get();
}

}  // namespace kerno::window::main_thread
