#pragma once
// Saves of one file take turns, in the order they arrived, before they open a database
// connection: a queue of saves waits here, without a time limit and without holding a
// pooled connection, instead of on the database's busy time-out. Saves of different files
// do not wait for each other here (the database's own busy wait orders them).
#include <cstdint>
#include <memory>
#include <string>

namespace kerno::editing::file_save_queue {

// Held while a save of one file runs; the next save of that file starts when it is released.
class FileTurn {
 public:
  struct Line;
  FileTurn(std::shared_ptr<Line> line, std::string file_id);
  FileTurn(FileTurn&&) noexcept = default;
  FileTurn& operator=(FileTurn&&) noexcept = delete;
  ~FileTurn();

 private:
  std::shared_ptr<Line> line_;
  std::string file_id_;
};

// Waits until every save of `file_id` that arrived earlier has finished.
FileTurn wait_for_turn(const std::string& file_id);

}  // namespace kerno::editing::file_save_queue
