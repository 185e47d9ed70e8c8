// The duration probe against fake ffprobe programs, and the process helper under it.
#include <gtest/gtest.h>

#include <thread>
#include <signal.h>

#include <cerrno>
#include <sstream>

#include "storage/duration_probe.hpp"
#include "storage/queries.hpp"
#include "support/db_fixture.hpp"
#include "utils/process.hpp"

namespace kerno::storage::duration_probe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// The program is started directly, so it needs both the "#!" line and the execute permission,
// which is set once the file has been written.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  testing::write_file(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Reaped: no such process any more.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Neither gone nor a zombie waiting for its (foreign) parent.
bool running(pid_t pid) {
  // The line reads "123 (sh) S ...", and the name in brackets may itself contain a bracket, so the
  // search starts from the end. Here ')' is at index 7 and the state letter at 9. If no bracket is
  // found, the process counts as not running.
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A SIGKILL takes effect asynchronously: give a killed process a moment to die.
bool stops_running(pid_t pid) {
  // Polls for at most 100 times 20 ms, about two seconds, and returns as soon as the process has
  // stopped.
  for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !running(pid);
}

// A mono 16-bit PCM WAV of `samples` silent samples at 8 kHz.
std::string wav(std::uint32_t samples) {
  // Emits the lowest byte first whatever the host's byte order: 8000 is 0x1F40 and becomes 40 1F
  // 00 00.
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  // Each sample takes two bytes, so wav(4000) has 8000 data bytes and lasts 4000 / 8000 = 0.5
  // seconds. The RIFF size adds 36 for what follows that size field before the samples: 4 for
  // "WAVE", 24 for the format chunk and 8 for the data header.
  std::uint32_t data = samples * 2;
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) +
         le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

TEST(DurationProbe, ReadsWhatFfprobePrints) {
  TempDir dir;
  struct Case {
    const char* body;
    std::optional<double> expected;
  };
  // Surrounding whitespace, including a carriage return, is accepted, but the rest must be one
  // finite number above zero, so "12s" yields nothing. A valid number is also discarded when the
  // program exits with a failure or dies from a signal.
  const Case cases[] = {
      {R"(printf '12.345\n')", 12.345},
      {R"(printf '  7\r\n')", 7.0},
      {R"(echo N/A)", std::nullopt},
      {R"(echo n/a)", std::nullopt},
      {R"(echo 0.000000)", std::nullopt},
      {R"(echo -3)", std::nullopt},
      {R"(echo inf)", std::nullopt},
      {R"(echo 12s)", std::nullopt},
      {R"(echo)", std::nullopt},
      {R"(echo 12.345; exit 1)", std::nullopt},
      {R"(kill -9 $$)", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Numbered names give each case its own program file, so a script that has already run is not
    // rewritten. The medium a.wav is not created, and the fakes do not look at it.
    auto program = script(dir.path(), "ffprobe" + std::to_string(++n), c.body);
    EXPECT_EQ(probe_audio_duration_with(program, dir.path() / "a.wav", 5s), c.expected) << c.body;
  }
}

TEST(DurationProbe, PassesExactlyTheArguments) {
  TempDir dir;
  fs::path args = dir.path() / "args";
  // Prints one argument per line, so a path with a space that had been split would show up as two
  // lines.
  auto program = script(dir.path(), "ffprobe", "printf '%s\\n' \"$@\" > '" + args.string() + "'; echo 1.5");
  fs::path media = dir.path() / "with space.wav";
  EXPECT_EQ(probe_audio_duration_with(program, media, 5s), 1.5);
  EXPECT_EQ(testing::read_file(args),
            "-v\nerror\n-show_entries\nformat=duration\n-of\ndefault=noprint_wrappers=1:nokey=1\n" + media.string() +
                "\n");
}

TEST(DurationProbe, NothingWhenFfprobeCannotRun) {
  TempDir dir;
  auto marker = dir.path() / "ran";
  auto program = script(dir.path(), "ffprobe", "touch '" + marker.string() + "'; echo 3");
  // The first two programs cannot be found, one by full path and one by bare name. The third
  // exists, but the medium's name holds a byte that is not valid UTF-8, and the marker shows that
  // the program was not even started.
  const fs::path cases[][2] = {
      {dir.path() / "missing-ffprobe", dir.path() / "a.wav"},
      {"kerno-no-such-program", dir.path() / "a.wav"},
      {program, dir.path() / "bad\xff.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe_audio_duration_with(c[0], c[1], 5s), std::nullopt) << c[0];
  EXPECT_FALSE(fs::exists(marker));
}

TEST(DurationProbe, HungProbeIsKilledAndReapedAtTheDeadline) {
  TempDir dir;
  fs::path pids = dir.path() / "pids";
  // The script starts a grandchild that holds the output pipe too.
  auto program = script(dir.path(), "ffprobe",
                        "sleep 40 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; wait");
  // Waiting for the end of the output would take 40 seconds, because the grandchild keeps the pipe
  // open. The deadline has to end the wait, and the kill has to reach the grandchild too.
  EXPECT_EQ(probe_audio_duration_with(program, dir.path() / "a.wav", 300ms), std::nullopt);
  std::istringstream in(testing::read_file(pids));
  pid_t grandchild = 0, child = 0;
  ASSERT_TRUE(in >> grandchild >> child);
  // The direct child must already be reaped on return, since a zombie would still answer kill with
  // success. The grandchild is reaped by another process, so it only has to stop running, and that
  // may take a moment.
  EXPECT_TRUE(process_gone(child));
  EXPECT_TRUE(stops_running(grandchild));
}

TEST(ProcessHelper, CapturesBothStreamsAndTheExit) {
  auto r = kerno::utils::process::run_captured({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 5s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_TRUE(r->status.exited);
  EXPECT_EQ(r->status.code, 3);
  EXPECT_FALSE(r->status.success());

  // A program that cannot be started comes back as an error with the system's text, not as a
  // result with an exit code.
  auto missing = kerno::utils::process::run_captured({"/nonexistent/kerno-tool"}, 5s);
  EXPECT_EQ(missing, std::unexpected(std::string("No such file or directory")));
}

TEST(ProcessHelper, ChildThatClosesItsOutputButStaysIsStillBounded) {
  // Closing both streams ends the output at once while the process lives on. The second exec
  // replaces the shell, so the recorded pid is that of the sleep itself.
  auto child = kerno::utils::process::Child::spawn({"/bin/sh", "-c", "exec >&- 2>&-; exec sleep 30"});
  ASSERT_TRUE(child) << child.error();
  pid_t pid = child->pid();
  // End of output must not be taken for exit: the deadline also bounds the wait for the process,
  // and by the time collect returns the child has been killed and reaped.
  EXPECT_EQ(child->collect(std::chrono::steady_clock::now() + 200ms), std::nullopt);
  EXPECT_TRUE(process_gone(pid));
}

TEST(DurationProbe, PersistStoresTheProbedDurationOnly) {
  testing::DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.wav", "paired", "projects/p/a.wav");
  db.add_file("g", "p", "b.wav", "paired", "projects/p/b.wav");
  testing::write_file(db.root() / "projects/p/a.wav", wav(4000));
  testing::write_file(db.root() / "projects/p/b.wav", "not audio");
  // Both rows start at 9 so the outcomes can be told apart: the real WAV overwrites it with 0.5,
  // while the failed probe leaves 9.0 in place instead of clearing it.
  db.sql("UPDATE files SET duration_sec = 9");
  queries::persist_probed_file_duration(db.state(), "f", db.root() / "projects/p/a.wav");
  queries::persist_probed_file_duration(db.state(), "g", db.root() / "projects/p/b.wav");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT group_concat(duration_sec, ',') FROM files"), "0.5,9.0");
}

}  // namespace
}  // namespace kerno::storage::duration_probe
