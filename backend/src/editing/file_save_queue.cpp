#include "editing/file_save_queue.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace kerno::editing::file_save_queue {

// The tickets of one file's saves: served in the order they were drawn.
struct FileTurn::Line {
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
  std::condition_variable turn_changed;
};

namespace {

std::mutex g_mutex;
// Only files with a save running or waiting have a line.
std::unordered_map<std::string, std::shared_ptr<FileTurn::Line>> g_lines;

}  // namespace

FileTurn::FileTurn(std::shared_ptr<Line> line, std::string file_id)
    : line_(std::move(line)), file_id_(std::move(file_id)) {}

FileTurn::~FileTurn() {
  if (!line_) return;
  std::lock_guard lock(g_mutex);
  ++line_->serving;
  if (line_->serving == line_->next_ticket) g_lines.erase(file_id_);
  else line_->turn_changed.notify_all();
}

FileTurn wait_for_turn(const std::string& file_id) {
  std::unique_lock lock(g_mutex);
  auto& slot = g_lines[file_id];
  if (!slot) slot = std::make_shared<FileTurn::Line>();
  auto line = slot;
  const std::uint64_t ticket = line->next_ticket++;
  line->turn_changed.wait(lock, [&] { return line->serving == ticket; });
  return FileTurn(std::move(line), file_id);
}

}  // namespace kerno::editing::file_save_queue
