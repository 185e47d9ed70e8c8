/*
 * Finds the row for an invocation by name and posts its handler to the one-thread command pool or
 * the application's workers, so the calling thread never waits for the handler. The handler's
 * result, or the text of a standard exception it throws, then goes to the invocation's responder.
 * The wording of bridge errors is kept here too.
 */
#include "bridge/dispatcher.hpp"

#include <asio/post.hpp>

namespace kerno::bridge {

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      command);
}

std::string nul_in_path_text(std::string_view key) {
  return fmt::format("路径中含有空字符（NUL），无法使用（参数 {}）。", key);
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

Dispatcher::Dispatcher(base::AppHandle& app, std::vector<CommandRow> rows) : app_(app), rows_(std::move(rows)) {
  // Reads the member, since the parameter has been moved from. emplace keeps the first entry, so a
  // name listed twice resolves to the earlier row.
  for (std::size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].name, i);
}

Dispatcher::~Dispatcher() {
  // Drops sync work not yet started; join then waits for the running handler.
  command_thread_.stop();
  command_thread_.join();
}

const CommandRow* Dispatcher::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

namespace {

void answer(const CommandRow& row, base::AppHandle& app, const Invocation& inv) {
  Answer result = [&]() -> Answer {
    try {
      return row.run(app, inv);
    } catch (const std::exception& e) {
      // A handler fault must still answer the caller once.
      return std::unexpected(Json(std::string(e.what())));
    }
  }();
  if (result) inv.responder->resolve(*result);
  else inv.responder->reject(result.error());
}

}  // namespace

bool Dispatcher::dispatch(Invocation invocation) {
  const CommandRow* row = find(invocation.command);
  if (!row) return false;
  auto& pool = row->mode == Mode::Sync ? command_thread_ : app_.workers();
  // The task holds a pointer into rows_, so that vector must not change after construction.
  asio::post(pool, [row, &app = app_, inv = std::move(invocation)] { answer(*row, app, inv); });
  return true;
}

void Dispatcher::dispatch_or_reject(Invocation invocation) {
  // Copied first because dispatch consumes the invocation even when it returns false.
  auto responder = invocation.responder;
  std::string name = invocation.command;
  if (!dispatch(std::move(invocation))) responder->reject(Json(not_found_text(name)));
}

}  // namespace kerno::bridge
