#pragma once
// Routes one invocation to its command row. Sync commands run one at a time, in arrival
// order, on the command thread; async ones run on the worker pool.
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/command.hpp"

namespace kerno::bridge {

class Dispatcher {
 public:
  Dispatcher(base::AppHandle& app, std::vector<CommandRow> rows);
  ~Dispatcher();

  // Returns false when no command has that name (the caller rejects with the not-found text).
  bool dispatch(Invocation invocation);

  // Dispatches and rejects unknown names with the bridge text.
  void dispatch_or_reject(Invocation invocation);

  const CommandRow* find(const std::string& name) const;
  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  base::AppHandle& app_;
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string, std::size_t> index_;
  asio::thread_pool command_thread_{1};
};

std::string not_found_text(std::string_view command);

}  // namespace kerno::bridge
