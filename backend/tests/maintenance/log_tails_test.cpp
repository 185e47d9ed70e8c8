/*
 * Tests how the end of a log file is read and how its notable lines are picked out. The tail
 * reader returns at most the last 262,144 bytes, moved forward to a line start where there is one,
 * and made valid UTF-8. The parity filter works on desktop.log in the logs folder and returns
 * redacted lines, or a sentence when it has none to show.
 */
#include "maintenance/diagnostics/log_tails.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace log_tails = kerno::maintenance::diagnostics::log_tails;
using kerno::testing::TempDir;
using kerno::testing::write_file;

namespace {

// Distinct bytes along the file, a line feed every `line` bytes (never when 0).
std::string lines_of(std::size_t size, std::size_t line) {
  // With line = 100 the feeds fall at 99, 199 and so on; testing line first avoids a remainder by
  // zero. The i / 1000 term shifts the letters every thousand bytes, so a cut at a wrong offset
  // changes the text.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = line && i % line == line - 1 ? '\n' : static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return out;
}

}  // namespace

TEST(LogTail, ReadsWholeOrCutsToALineStart) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const std::string exact = lines_of(262144, 100);
  // The tail begins at offset 1, inside the first line. That line ends at offset 99, so the result
  // starts at offset 100.
  const std::string over_by_one = lines_of(262145, 100);
  // The tail begins at 300000 - 262144 = 37856. The next feed is at 37999, so the text starts at
  // 38000 and has 262,000 bytes.
  const std::string long_lines = lines_of(300000, 1000);
  std::string no_line_feed = lines_of(300000, 0);
  // A three-byte character cut by the start of the tail: its last byte is where the tail begins.
  no_line_feed.replace(300000 - 262144 - 2, 3, "\xe4\xb8\xad");
  const Case cases[] = {
      {"exactly the limit is read whole", exact, exact},
      {"one byte over loses its first partial line", over_by_one,
       over_by_one.substr(over_by_one.find('\n', 1) + 1)},
      {"a 300,000-byte log starts at a line start", long_lines,
       long_lines.substr(long_lines.find('\n', 300000 - 262144) + 1)},
      {"no line feed: the last bytes whole, a cut character replaced", no_line_feed,
       "\xef\xbf\xbd" + no_line_feed.substr(300000 - 262144 + 1)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "a.log", c.content);
    auto tail = log_tails::read_file_tail_utf8(dir.path() / "a.log");
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_EQ(tail->size(), c.expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of a quarter of a
    // megabyte.
    EXPECT_TRUE(*tail == c.expected);
    // The replacement character takes three bytes where the cut one left a single byte, so the
    // result may exceed the limit by two.
    EXPECT_LE(tail->size(), 262144u + 2);
  }
}

// The link's target exists and is readable, so the error comes from the link itself. ELOOP is what
// open reports for a symbolic link under O_NOFOLLOW.
TEST(LogTail, LinksAndMissingFilesAreErrors) {
  TempDir dir;
  write_file(dir.path() / "real.log", "secret\n");
  fs::create_symlink(dir.path() / "real.log", dir.path() / "link.log");
  auto link = log_tails::read_file_tail_utf8(dir.path() / "link.log");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), std::strerror(ELOOP));
  auto missing = log_tails::read_file_tail_utf8(dir.path() / "none.log");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::strerror(ENOENT));
}

TEST(ParityLog, KeepsParityWarningAndErrorLinesRedacted) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  fs::create_directories(logs);
  EXPECT_EQ(log_tails::format_parity_log(dir.path()), "desktop.log not found or unreadable\n");

  write_file(logs / "desktop.log", "1\tINFO plain line\n"
                                   "2\tINFO parity startup: profile=release\r\n"
                                   "3\tWARN disk low\n"
                                   "4\tWARNING not a level\n"
                                   "5\tERROR failed with Bearer tok123 {\"text\":\"said\"}\n"
                                   "6\tINFO ends with parity\n"
                                   "7\tINFO about parity checks\n"
                                   "8\tERROR last line without feed");
  EXPECT_EQ(log_tails::format_parity_log(dir.path()),
            "2\tINFO parity startup: profile=release\n"
            "3\tWARN disk low\n"
            "5\tERROR failed with Bearer [REDACTED] {\"text\": \"[REDACTED]\"}\n"
            "7\tINFO about parity checks\n"
            "8\tERROR last line without feed\n");

  // A readable log without a matching line gets its own sentence, distinct from the one for a
  // missing file.
  write_file(logs / "desktop.log", "1\tINFO nothing here\n");
  EXPECT_EQ(log_tails::format_parity_log(dir.path()), "no parity/WARN/ERROR lines in desktop.log tail\n");
}
