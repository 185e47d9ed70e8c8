/*
 * Runs the desktop log against real files: messages are appended, then the file is read back,
 * split into stamp and text, and compared with the expected lines. The fixture only names a data
 * root inside a fresh temporary folder, so the first append has to create the folders itself. The
 * cases cover line format, redaction, rotation by size, a blocked logs path and parallel writers.
 * The last two tests follow a UI message, first as built text and then as the line that lands in
 * the file.
 */
#include "base/desktop_log.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/picker_cmd.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::base::desktop_log::append_desktop_log_line;
using kerno::base::desktop_log::kDesktopLogRotateBytes;
using kerno::base::desktop_log::ui_desktop_log_line;
using kerno::testing::read_file;
using kerno::testing::write_file;

long long unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct LogLine {
  long long unix_ms;
  std::string message;
};

// Splits a log file into lines of "<digits>\t<message>\n"; a malformed line fails the test.
std::vector<LogLine> parse_log(const std::string& content) {
  std::vector<LogLine> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t end = content.find('\n', pos);
    const std::size_t tab = content.find('\t', pos);
    // A tab beyond the line feed belongs to a later line, and a tab at the start means there is no
    // number. Only the first tab separates, so a message may hold tabs itself: "12\tab\n" has its
    // tab at 2 and its end at 5, giving 12 and "ab".
    if (end == std::string::npos || tab == std::string::npos || tab > end || tab == pos ||
        content.find_first_not_of("0123456789", pos) != tab) {
      ADD_FAILURE() << "malformed log content at byte " << pos;
      return lines;
    }
    lines.push_back({std::stoll(content.substr(pos, tab - pos)),
                     content.substr(tab + 1, end - tab - 1)});
    pos = end + 1;
  }
  return lines;
}

class DesktopLogTest : public testing::Test {
 protected:
  fs::path logs() const { return root_ / "logs"; }
  fs::path log_file() const { return logs() / "desktop.log"; }
  std::vector<LogLine> lines() const { return parse_log(read_file(log_file())); }

  kerno::testing::TempDir tmp_;
  // Built from tmp_, so it must stay declared after it.
  fs::path root_ = tmp_.path() / "data" / "root";
};

TEST_F(DesktopLogTest, WritesMillisTabMessageLfCreatingFoldersAndFileWithOpenModes) {
  // The umask can only be read by setting it, so it is put back at once. The expected modes below
  // depend on it: 022 gives 0644 for the file and 0755 for the folder.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);

  const long long before = unix_ms_now();
  append_desktop_log_line(root_, "INFO start a=1");
  append_desktop_log_line(root_, "WARN next b=2");
  const long long after = unix_ms_now();

  const std::string content = read_file(log_file());
  ASSERT_EQ(content.back(), '\n');
  const auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, "INFO start a=1");
  EXPECT_EQ(got[1].message, "WARN next b=2");
  for (const auto& line : got) {
    EXPECT_GE(line.unix_ms, before);
    EXPECT_LE(line.unix_ms, after);
  }
  EXPECT_EQ(fs::status(log_file()).permissions(), static_cast<fs::perms>(0666 & ~umask_now));
  EXPECT_EQ(fs::status(logs()).permissions(), static_cast<fs::perms>(0777 & ~umask_now));
}

TEST_F(DesktopLogTest, MessageIsRedactedThenLineBreaksBecomeSpaces) {
  // Each break character is replaced on its own, so a CR LF pair leaves two spaces, while tabs and
  // other control bytes stay. The last two cases place a break right beside a secret, which must
  // still be redacted.
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"INFO a\r\nb", "INFO a  b"},
      {"INFO a\rb\nc", "INFO a b c"},
      {"INFO keep\ttab\x01", "INFO keep\ttab\x01"},
      {"WARN auth bearer tok\nnext", "WARN auth Bearer [REDACTED] next"},
      {"ERROR body {\"apiKey\":\n\"v\"} url?api_key=x&y=1",
       "ERROR body {\"apiKey\": \"[REDACTED]\"} url?api_key=[REDACTED]&y=1"},
  };
  for (const auto& c : cases) append_desktop_log_line(root_, c.message);

  const auto got = lines();
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].message, cases[i].written);
}

TEST_F(DesktopLogTest, RotatesOnlyAboveTenMebibytesReplacingPreviousGeneration) {
  const fs::path previous = logs() / "desktop.log.1";
  const struct {
    std::uintmax_t existing_size;
    bool rotated;
  } cases[] = {{kDesktopLogRotateBytes, false}, {kDesktopLogRotateBytes + 1, true}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing_size);
    // Written for both sizes: it must survive when nothing rotates and be replaced when the log
    // does.
    write_file(previous, "older generation\n");
    write_file(log_file(), "");
    // Growing the file fills it with zero bytes, which parse_log would reject. The case without
    // rotation therefore compares only the tail.
    fs::resize_file(log_file(), c.existing_size);

    append_desktop_log_line(root_, "INFO after");

    const std::string tail = "\tINFO after\n";
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(previous), c.existing_size);
      ASSERT_EQ(lines().size(), 1u);
      EXPECT_EQ(lines()[0].message, "INFO after");
    } else {
      EXPECT_EQ(read_file(previous), "older generation\n");
      const std::string content = read_file(log_file());
      // Strictly greater, because the digits of the time stamp come before the tail.
      EXPECT_GT(content.size(), c.existing_size + tail.size());
      EXPECT_EQ(content.substr(content.size() - tail.size()), tail);
    }
    fs::remove_all(logs());
  }
}

TEST_F(DesktopLogTest, LogsFolderBeingAPlainFileWritesNothing) {
  write_file(logs(), "not a folder");

  append_desktop_log_line(root_, "INFO lost");

  EXPECT_TRUE(fs::is_regular_file(logs()));
  EXPECT_EQ(read_file(logs()), "not a folder");
}

TEST_F(DesktopLogTest, ConcurrentAppendsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 40;
  constexpr std::size_t kMessageBytes = 16 * 1024;  // 5 MiB in all: below rotation

  std::vector<std::string> messages;
  for (int t = 0; t < kThreads; ++t) {
    // One letter per thread, so a piece of another thread's line shows up as an unknown message or
    // a malformed line.
    messages.push_back("INFO t" + std::to_string(t) + " " +
                       std::string(kMessageBytes, static_cast<char>('A' + t)));
  }
  {
    // The jthreads join when this scope ends, so the file is read only after the last append.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLinesPerThread; ++i) append_desktop_log_line(root_, messages[t]);
      });
    }
  }

  std::map<std::string, int> seen;
  for (const auto& line : lines()) ++seen[line.message];
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& message : messages) EXPECT_EQ(seen[message], kLinesPerThread);
}

TEST(UiDesktopLogLine, MapsLevelAndFlattensMessage) {
  // Levels match by exact case: "warn" and unknown levels become INFO.
  const struct {
    std::string level;
    std::string message;
    std::string line;
  } cases[] = {
      {"WARN", "slow page", "WARN ui slow page"},
      {"ERROR", "two\nwords", "ERROR ui two words"},
      {"INFO", "x", "INFO ui x"},
      {"warn", "x", "INFO ui x"},
      {"error", "x", "INFO ui x"},
      {"", "x", "INFO ui x"},
      {"DEBUG", "a\r\nb", "INFO ui a  b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(ui_desktop_log_line(c.level, c.message), c.line);
  }
}

TEST_F(DesktopLogTest, UiCommandAppendsUiLine) {
  kerno::platform::picker_cmd::ui_desktop_log(root_, "ERROR", "two\nwords");

  const auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "ERROR ui two words");
}

}  // namespace
