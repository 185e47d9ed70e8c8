#pragma once
// Running one handler on the blocking pool from an async command.
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "base/handle.hpp"

namespace kerno::base::blocking_task {

// The task's result, or the runtime's text when it threw or was dropped unrun.
template <class Fn>
std::expected<std::invoke_result_t<Fn&>, std::string> run_blocking_task(base::AppHandle& app, Fn fn) {
  try {
    return app.run_blocking(std::move(fn));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// For a task that itself answers std::expected<T, std::string>: its answer, or the
// runtime's text when it never answered.
template <class Fn>
std::invoke_result_t<Fn&> run_blocking_expected(base::AppHandle& app, Fn fn) {
  auto ran = run_blocking_task(app, std::move(fn));
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(*ran);
}

}  // namespace kerno::base::blocking_task
