// A process killed with SIGKILL at random moments while it saves 3,000 segments over
// and over leaves a sound database whose file holds one whole save: the last one it
// answered, or the one it was writing when it died.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "editing/segment_cmd.hpp"
#include "storage/bootstrap.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::editing::segment_cmd {
namespace {

constexpr int kSegments = 3000;

// Save k: texts end with "保存k"; every third save gives new uids, every other one
// reverses the order of the idx values.
std::vector<storage::types::SegmentDto> save_list(int k) {
  std::vector<storage::types::SegmentDto> out(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    auto& s = out[i];
    s.uid = fmt::format("{}-{}", k % 3 == 0 ? k : 0, i);
    s.idx = k % 2 == 0 ? i : kSegments - 1 - i;
    s.start_sec = i;
    s.end_sec = i + 1;
    s.text = fmt::format("第 {} 段，保存{}", i, k);
  }
  return out;
}

// The child: opens the database as start-up does, writes "open" to `out`, and saves from
// `first` on, writing each answered save number to `out`. Never returns.
[[noreturn]] void saver(const std::filesystem::path& db_path, int first, int out) {
  auto pool = storage::bootstrap::bootstrap_db_at(db_path);
  if (!pool) _exit(2);
  DbState state{db_path.parent_path(), db_path, *pool};
  {
    auto conn = (*pool)->get();
    if (!conn) _exit(2);
    (void)(*conn)->execute("INSERT OR IGNORE INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1)");
    (void)(*conn)->execute(
        "INSERT OR IGNORE INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
        "VALUES ('f', 'p', 'f.txt', 'text', 1, 1)");
  }
  if (write(out, "open\n", 5) < 0) _exit(4);
  for (int k = first;; ++k) {
    if (!file_save_segments_inner(state, "f", save_list(k), SaveSegmentsLearnOpts{})) _exit(3);
    std::string line = fmt::format("{}\n", k);
    if (write(out, line.data(), line.size()) < 0) _exit(4);
  }
}

// Reads the child's "open" line: the kill then falls among saves, not in the bootstrap
// (on a loaded machine that alone can take longer than the wait before the kill).
bool child_opened(int in) {
  std::string line;
  char c = 0;
  while (read(in, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line == "open";
}

// The next number the child answers (blocking), or -1 when it ends first.
int next_answered(int in) {
  std::string line;
  char c = 0;
  while (read(in, &c, 1) == 1) {
    if (c == '\n') return std::stoi(line);
    line.push_back(c);
  }
  return -1;
}

// The numbers the child answered, the last one, or -1 for none.
int last_answered(int in) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  int last = -1;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1)
    last = std::stoi(all.substr(pos, nl - pos));
  return last;
}

TEST(SaveCrash, KilledSavesLeaveOneWholeSave) {
  kerno::testing::TempDir dir;
  auto db_path = dir.path() / "data" / "kerno.sqlite3";
  std::filesystem::create_directories(db_path.parent_path());
  std::mt19937 random(std::random_device{}());
  int next = 0;
  int answered = -1;
  int found = -1;
  for (int round = 0; round < 5; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      saver(db_path, next, fds[1]);
    }
    close(fds[1]);
    ASSERT_TRUE(child_opened(fds[0])) << "round " << round;
    // The kill falls among saves once one is answered, however slow the machine is.
    int first_answer = next_answered(fds[0]);
    ASSERT_GE(first_answer, 0) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1200)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself with " << status;
    int last = std::max(first_answer, last_answered(fds[0]));
    close(fds[0]);
    if (last >= 0) answered = last;

    EXPECT_EQ(kerno::testing::query_text(db_path, "PRAGMA integrity_check"), "ok") << "round " << round;
    kerno::testing::exec_on(db_path, "INSERT INTO segments_fts(segments_fts) VALUES ('integrity-check')");
    if (kerno::testing::query_text(db_path, "SELECT COUNT(*) FROM segments") == "0") {
      EXPECT_LT(answered, 0) << "an answered save was lost";
      continue;
    }
    // The file holds exactly one save, whole: none answered before it is lost, and it is
    // at most the one in flight when the saver died.
    std::string marker = kerno::testing::query_text(
        db_path, "SELECT MIN(substr(text, instr(text, '保存') + 2)) || ' ' || MAX(substr(text, instr(text, '保存') + 2)) "
                 "|| ' ' || COUNT(*) || ' ' || COUNT(DISTINCT idx) FROM segments WHERE file_id = 'f'");
    int saved = std::stoi(marker);
    EXPECT_EQ(marker, fmt::format("{0} {0} {1} {1}", saved, kSegments)) << "round " << round;
    EXPECT_GE(saved, std::max(answered, found));
    EXPECT_LE(saved, last >= 0 ? last + 1 : next);
    // Its edit-log row and snapshot were committed with it.
    EXPECT_EQ(kerno::testing::query_text(db_path, "SELECT s.segment_count || ' ' || (instr(s.segments_json, '保存" +
                                                      std::to_string(saved) +
                                                      "\"') > 0) FROM edit_log_snapshots s "
                                                      "ORDER BY s.edit_log_id DESC LIMIT 1"),
              fmt::format("{} 1", kSegments));
    found = saved;
    next = saved + 1;
  }
  EXPECT_GE(answered, 0) << "no save was answered in any round";
}

}  // namespace
}  // namespace kerno::editing::segment_cmd
