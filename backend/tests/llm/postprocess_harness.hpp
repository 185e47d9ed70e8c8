/*
 * Runs LLM commands inside the test process, from the command table to the answer, over a fresh
 * temporary data root. start() turns the responder's two callbacks into a future, and call() waits
 * on it. The handle and the tests share the same database state and cancel map, so a test can look
 * at or change what a command works on.
 */
#pragma once
// The LLM commands in-process: an application handle with the data root and the cancel map,
// the real command table behind the real dispatcher, and environment variables set for one
// test only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "llm/types.hpp"
#include "storage/db_state.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

// Every KERNO_POSTPROCESS_ variable cleared, plus `extra`.
inline std::map<std::string, std::optional<std::string>> postprocess_env(
    std::map<std::string, std::optional<std::string>> extra = {}) {
  // try_emplace leaves a name already in `extra` alone, so a test's own value wins over the
  // clearing.
  for (const char* name : {"KERNO_POSTPROCESS_PROVIDER", "KERNO_POSTPROCESS_BASE_URL", "KERNO_POSTPROCESS_MODEL",
                           "KERNO_POSTPROCESS_API_KEY", "KERNO_POSTPROCESS_API_KEY_ID",
                           "KERNO_POSTPROCESS_ALLOW_INSECURE_HTTP"})
    extra.try_emplace(name, std::nullopt);
  return extra;
}

struct CommandAnswer {
  bool resolved = false;
  Json value;
};

class PostprocessHarness {
 public:
  // Without a database unless `db` names one.
  explicit PostprocessHarness(std::optional<DbState> db = std::nullopt)
      : state_(std::make_shared<DbState>(
            db ? std::move(*db) : DbState{dir_.path() / "root", dir_.path() / "root" / "kerno.sqlite3", nullptr})),
        cancel_(std::make_shared<llm::types::PostprocessCancelState>()) {
    app_.manage(state_);
    app_.manage(cancel_);
    dispatcher_ = std::make_unique<bridge::Dispatcher>(app_, bridge::command_table());
  }
  // The dispatcher goes first, while the handle, both states and the temporary folder still exist.
  ~PostprocessHarness() { dispatcher_.reset(); }

  const DbState& state() const { return *state_; }
  const std::filesystem::path& root() const { return state_->app_data_root; }
  llm::types::PostprocessCancelState& cancel_state() { return *cancel_; }
  base::AppHandle& app() { return app_; }

  // Starts the command; the future gives its answer.
  std::future<CommandAnswer> start(const std::string& command, Json args = Json::object()) {
    // A promise can't be copied, so both callbacks share one through the pointer. Only one of them
    // may fire, and only once: a second set_value would throw.
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    auto responder = std::make_shared<bridge::Responder>(
        [promise](const Json& v) { promise->set_value({true, v}); },
        [promise](const Json& v) { promise->set_value({false, v}); });
    bridge::Invocation inv{command, std::move(args), "main", responder};
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(dispatcher_->dispatch(std::move(inv))) << command;
    return future;
  }
  // Waits without a time limit; use start() where an answer may hang.
  CommandAnswer call(const std::string& command, Json args = Json::object()) { return start(command, std::move(args)).get(); }

  std::string log_text() const { return read_file(root() / "logs" / "desktop.log"); }

 private:
  // Must stay above state_, whose initialiser reads the folder's path.
  TempDir dir_;
  base::AppHandle app_{base::AppConfig{}};
  std::shared_ptr<DbState> state_;
  std::shared_ptr<llm::types::PostprocessCancelState> cancel_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

}  // namespace kerno::testing
