// Repair of damaged audio containers: WAV header sizes, the ffmpeg rebuild, its time-out,
// and what an audio import keeps when a medium cannot be made readable.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/container_repair.hpp"
#include "audio/peaks/ffmpeg.hpp"
#include "library/project_create_cmd.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::audio::container_repair {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Combines four bytes, lowest first, as RIFF stores its sizes. The cast to unsigned char must come
// before the widening: where char is signed, a byte of 0xFF would otherwise become 0xFFFFFFFF and
// spoil the higher bytes. Bytes 40 1F 00 00 (hex) give 0x1F40, which is 8000. The caller must make
// sure that at + 3 lies inside the string.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  return std::uint32_t(static_cast<unsigned char>(b[at])) | std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8 |
         std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16 | std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24;
}
// The inverse of u32_at. It overwrites four existing bytes and never lengthens the string, so at +
// 3 must already exist.
void set_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A short PCM WAV with distinct sample values; data starts at 44.
std::string pcm_wav(const fs::path& path, int frames = 8000) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames));
  // From i = 4682 on, i * 7 exceeds 32767 and wraps to negative (32774 becomes -32762). Because 7
  // is odd, no two of the first 65,536 wrapped values are equal, so shifted or lost audio shows up
  // in a byte comparison.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 7);
  testing::write_pcm16_wav(path, s, 8000);
  return read_file(path);
}

// ffmpeg from the search path writes a 10 s AAC file in an MP4 container, moov first.
fs::path make_m4a(const fs::path& path) {
  // ffmpeg does not create missing directories, and one caller asks for a path below
  // projects/<id>/.
  fs::create_directories(path.parent_path());
  // With faststart the index sits ahead of the audio, so cutting off the tail loses sound but
  // leaves the file decodable up to the cut. With the index at the end, the same cut would remove
  // it and there would be nothing to rebuild from.
  auto r = testing::run_process({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=10", "-c:a", "aac", "-movflags", "+faststart",
                                 path.string()});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return a path.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return path;
}

// Each case damages a fresh WAV in memory, writes it, runs the header repair, then compares the
// verdict and the bytes left on disk.
TEST(WavHeaders, RepairTable) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    HeaderRepair result;
    // Here "before" means the bytes after the damage was applied, not the intact file, so
    // comparing both for equality proves that the repair wrote nothing.
    std::function<void(const std::string& before, const std::string& after)> check;
  } cases[] = {
      {"intact", [](std::string&) {}, HeaderRepair::Intact,
       [](const std::string& b, const std::string& a) { EXPECT_EQ(a, b); }},
      {"never finalised",
       [](std::string& b) {
         // Offset 4 holds the RIFF size and offset 40 the data size. Both are set to the largest
         // value, far beyond the real length.
         set_u32(b, 4, 0xFFFFFFFF);
         set_u32(b, 40, 0xFFFFFFFF);
       },
       HeaderRepair::Repaired,
       [](const std::string& b, const std::string& a) {
         // The RIFF size leaves out its own tag and size field, 8 bytes; the data size leaves out
         // the whole 44-byte header. The last check makes sure that the samples themselves were
         // not touched.
         EXPECT_EQ(u32_at(a, 4), a.size() - 8);
         EXPECT_EQ(u32_at(a, 40), a.size() - 44);
         EXPECT_EQ(a.substr(44), b.substr(44));
       }},
      {"data 1,000 bytes too long",
       [](std::string& b) { set_u32(b, 40, u32_at(b, 40) + 1000); },
       HeaderRepair::Repaired,
       [](const std::string&, const std::string& a) {
         // Only the data size was damaged, yet both sizes are checked, so a repair that mends one
         // and upsets the other fails.
         EXPECT_EQ(u32_at(a, 4), a.size() - 8);
         EXPECT_EQ(u32_at(a, 40), a.size() - 44);
       }},
      {"trailing bytes after the RIFF size", [](std::string& b) { b.append(10, 'x'); }, HeaderRepair::Intact,
       [](const std::string& b, const std::string& a) { EXPECT_EQ(a, b); }},
      {"IEEE float with broken sizes",
       [](std::string& b) {
         // Offset 20 is the low byte of the format tag, and 3 means IEEE float. The RIFF size is
         // broken too, so the case shows that the format decides first: such a file is left as it
         // is, bad size included.
         b[20] = 3;
         set_u32(b, 4, 0xFFFFFFFF);
       },
       HeaderRepair::NotApplicable, [](const std::string& b, const std::string& a) { EXPECT_EQ(a, b); }},
      {"not a WAV", [](std::string& b) { b.replace(0, 4, "OggS"); }, HeaderRepair::NotApplicable,
       [](const std::string& b, const std::string& a) { EXPECT_EQ(a, b); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir.path() / "a.wav";
    std::string bytes = pcm_wav(p);
    c.damage(bytes);
    write_file(p, bytes);
    auto r = try_sanitize_pcm_wav_headers(p);
    // A file the repair does not handle still yields a value, NotApplicable; the error side is not
    // used for it. The assertion also guards the dereference below.
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, c.result) << c.name;
    c.check(bytes, read_file(p));
  }
}

TEST(Normalize, ReadableFilesAreLeftAlone) {
  TempDir dir;
  fs::path p = dir.path() / "a.wav";
  std::string before = pcm_wav(p);
  // The state pointer may be null; the tests that work in a plain temporary directory pass none.
  auto r = normalize_project_audio_in_place(p, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->path, p);
  EXPECT_EQ(r->report.stage, "none");
  EXPECT_FALSE(r->report.changed);
  EXPECT_EQ(read_file(p), before);
  // One directory entry means that no scratch file or second WAV was left beside the input.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Normalize, UnfinalisedWavGetsItsHeaderRepairedInPlace) {
  testing::DbFixture db;
  fs::path p = db.root() / "a.wav";
  std::string bytes = pcm_wav(p);
  set_u32(bytes, 4, 0xFFFFFFFF);
  set_u32(bytes, 40, 0xFFFFFFFF);
  write_file(p, bytes);
  // Shows that the damage really stops the decoder. Without this, the successful probe after the
  // repair would prove nothing.
  EXPECT_FALSE(probe_decoder_readable(p).has_value());
  auto r = normalize_project_audio_in_place(p, &db.state());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->path, p);
  EXPECT_EQ(r->report.stage, "header");
  EXPECT_TRUE(r->report.changed);
  EXPECT_TRUE(probe_decoder_readable(p).has_value());
  // The log must give the bare file name right after "file="; a full path there would not match.
  EXPECT_NE(read_file(db.root() / "logs" / "desktop.log").find("audio_normalize stage=header ok file=a.wav"),
            std::string::npos);
}

TEST(Normalize, TruncatedM4aBecomesAWavBesideIt) {
  TempDir dir;
  fs::path m4a = make_m4a(dir.path() / "take.m4a");
  // Multiplying before dividing keeps the integer arithmetic useful: 100,001 bytes become 60,000,
  // whereas 6 / 10 by itself would be 0.
  fs::resize_file(m4a, fs::file_size(m4a) * 6 / 10);
  auto r = normalize_project_audio_in_place(m4a, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The result has another extension and the M4A is gone, so a caller has to go on with r->path
  // and not with the path it passed in.
  EXPECT_EQ(r->path, dir.path() / "take.wav");
  EXPECT_EQ(r->report.stage, "remux");
  EXPECT_FALSE(fs::exists(m4a));
  EXPECT_TRUE(probe_decoder_readable(r->path).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Normalize, RepairsOfOnePathRunOneAfterAnother) {
  TempDir dir;
  fs::path m4a = make_m4a(dir.path() / "take.m4a");
  fs::resize_file(m4a, fs::file_size(m4a) * 6 / 10);
  // Each thread writes its own slot and the slots are read only after both joins, so they need no
  // lock.
  std::expected<Normalized, std::string> results[2];
  std::thread a([&] { results[0] = normalize_project_audio_in_place(m4a, nullptr); });
  std::thread b([&] { results[1] = normalize_project_audio_in_place(m4a, nullptr); });
  a.join();
  b.join();
  int rebuilt = 0;
  for (const auto& r : results) {
    // Either thread may come first, so the test counts successes instead of expecting one in a
    // given slot. The first rebuilds take.wav and removes the M4A; the second then finds its input
    // gone and reports that.
    if (r) {
      ++rebuilt;
      EXPECT_EQ(r->report.stage, "remux");
    } else {
      EXPECT_EQ(r.error(), "音频不存在: " + m4a.string());
    }
  }
  EXPECT_EQ(rebuilt, 1);
  EXPECT_TRUE(probe_decoder_readable(dir.path() / "take.wav").has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Normalize, AFailedPathUpdateKeepsTheOriginal) {
  testing::DbFixture db;
  std::string project = utils::uuid::new_v4(), file = utils::uuid::new_v4();
  db.add_project(project, "P");
  // The database keeps this path relative to the library root, while the repair also gets the
  // absolute path of the same file.
  std::string rel = fmt::format("projects/{}/{}.m4a", project, file);
  fs::path m4a = make_m4a(db.root() / rel);
  fs::resize_file(m4a, fs::file_size(m4a) * 6 / 10);
  std::string original = read_file(m4a);

  // No row refers to the file: the rebuilt WAV goes, the original stays.
  auto unmatched = normalize_stored_audio_in_place(db.state(), rel, m4a);
  ASSERT_FALSE(unmatched.has_value());
  EXPECT_EQ(unmatched.error(), "音频已重封装为 WAV，但数据库路径未更新（未匹配到记录）。请重新导入该文件。");
  // The original has to survive byte for byte, because the second half of the test repairs the
  // same file again once its row exists.
  EXPECT_EQ(read_file(m4a), original);
  // replace_extension changes the path it is called on, hence the temporary copy; m4a is still
  // needed below.
  EXPECT_FALSE(fs::exists(fs::path(m4a).replace_extension("wav")));

  // With its row the stored path moves first, and stays relative.
  db.add_file(file, project, "take", "paired", rel);
  auto moved = normalize_stored_audio_in_place(db.state(), rel, m4a);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT audio_path FROM files"),
            fmt::format("projects/{}/{}.wav", project, file));
  EXPECT_FALSE(fs::exists(m4a));
  EXPECT_TRUE(fs::exists(moved->path));
}

TEST(Normalize, UnreadableMediaFailWithoutLeavingScratch) {
  TempDir dir;
  fs::path noise = dir.path() / "noise.wav";
  std::string bytes;
  // Fixed pseudo-noise: since 97 is odd, the bytes run through all 256 values before repeating.
  // The first ones are 13, 110, 207, so there is no RIFF tag at the start and each run sees the
  // same input.
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>((i * 97 + 13) & 0xFF));
  write_file(noise, bytes);
  auto r = normalize_project_audio_in_place(noise, nullptr);
  ASSERT_FALSE(r.has_value());
  // Only the prefix is compared, as the rest of the message depends on ffmpeg.
  EXPECT_TRUE(r.error().starts_with("音频容器损坏且自动修复失败（ffmpeg remux）: ")) << r.error();
  EXPECT_EQ(read_file(noise), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A missing file gets its own message and is not reported as a failed repair.
  auto missing = normalize_project_audio_in_place(dir.path() / "none.wav", nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "音频不存在: " + (dir.path() / "none.wav").string());
}

TEST(Normalize, CleanupRemovesTheCopyItsScratchAndItsWavSibling) {
  TempDir dir;
  fs::path copy = dir.path() / "f.m4a";
  // Covers the copy, its WAV sibling and scratch names with and without a numeric suffix. g.wav
  // has another stem and must survive, so a pattern that is too wide fails here.
  for (const char* name : {"f.m4a", "f.wav", "f.normalize-tmp.wav", "f.normalize-tmp-1-2.wav", "g.wav"})
    write_file(dir.path() / name, "x");
  cleanup_normalize_artifacts(copy, dir.path() / "f.wav");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"g.wav"});
}

// The decision rests on the error text alone, so rewording a decoder message can switch the
// rebuild on or off. Case does not matter for "malformed". The refused texts cover a file that
// does not open, a decode without samples and unreadable codec parameters.
TEST(RemuxEligibility, Table) {
  struct Case {
    const char* text;
    bool eligible;
  } cases[] = {{"探测音频格式失败: Invalid data", true}, {"创建解码器失败: x", true}, {"音频无可用轨道", true},
               {"无法读取采样率", true},                 {"bad RIFF header", true},    {"MALFORMED packet", true},
               {"打开音频失败: No such file", false},    {"音频解码未得到任何样本", false},
               {"无法读取编解码参数", false}};
  for (const auto& c : cases)
    EXPECT_EQ(peaks::ffmpeg::decoder_error_eligible_for_ffmpeg_remux(c.text), c.eligible) << c.text;
}

TEST(Remux, ArgumentsTimeoutsAndFailures) {
  // The order is part of the contract: input options stand before -i, and the output comes last,
  // where the shell scripts below look for it. -y allows overwriting, -nostdin keeps ffmpeg from
  // waiting on the terminal, and -vn leaves out cover pictures.
  EXPECT_EQ(peaks::ffmpeg::remux_arguments("in.m4a", "out.wav", false),
            (std::vector<std::string>{"-y", "-nostdin", "-loglevel", "error", "-fflags", "+discardcorrupt+genpts",
                                      "-err_detect", "ignore_err", "-i", "in.m4a", "-vn", "-ac", "1", "-c:a",
                                      "pcm_s16le", "out.wav"}));
  // Two arguments fewer than the sixteen above.
  EXPECT_EQ(peaks::ffmpeg::remux_arguments("a", "b", true).size(), 14u);

  TempDir dir;
  // A file whose size cannot be read gets the base time of 120 s. The 10 MiB file below gets 5 s
  // more, which fits half a second for each MiB.
  EXPECT_EQ(peaks::ffmpeg::remux_timeout_for(dir.path() / "none"), std::chrono::seconds(120));
  fs::path ten_mib = dir.path() / "big.bin";
  write_file(ten_mib, std::string(10 * 1024 * 1024, 'z'));
  EXPECT_EQ(peaks::ffmpeg::remux_timeout_for(ten_mib), std::chrono::seconds(125));

  // Writes a small shell script that plays the part of ffmpeg. Without the execute permission it
  // could not be started, and each case would end in the start error instead of its own.
  auto script = [&](const std::string& name, const std::string& body) {
    fs::path p = dir.path() / name;
    write_file(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  struct Case {
    std::string body;
    // Empty means success. The second case expects the script's error output with the surrounding
    // blanks trimmed. In the last, the loop leaves the final argument in $last, which is the
    // output path, and writes one byte there.
    std::string error;
  } cases[] = {
      {"exit 1", "ffmpeg remux 失败"},
      {"echo '  broken input  ' >&2; exit 1", "ffmpeg remux 失败: broken input"},
      {"exit 0", "ffmpeg remux 未生成输出文件"},
      {"for last; do :; done; printf x > \"$last\"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new output name for each case, so that "exit 0" cannot pass on a file written by another
    // script. The counter moves on only in the next statement, which pairs out0.wav with ff0.
    fs::path out = dir.path() / fmt::format("out{}.wav", n);
    auto r = peaks::ffmpeg::remux_with_program(script(fmt::format("ff{}", n++), c.body), dir.path() / "in.m4a",
                                                       out, std::chrono::seconds(1), true);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.body;
  }
  auto missing = peaks::ffmpeg::remux_with_program(dir.path() / "no-ffmpeg", dir.path() / "a", dir.path() / "b.wav",
                                                           std::chrono::seconds(1), true);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("启动 ffmpeg 失败: ")) << missing.error();
}

TEST(Remux, AHangingRemuxEndsAtItsTimeout) {
  TempDir dir;
  fs::path hang = dir.path() / "ffmpeg";
  // Writes part of the output and then hangs. exec replaces the shell with sleep, so ending the
  // started process ends the sleeper too, with no child left behind.
  write_file(hang, "#!/bin/sh\nfor last; do :; done\nprintf partial > \"$last\"\nexec sleep 600\n");
  fs::permissions(hang, fs::perms::owner_all);
  auto start = std::chrono::steady_clock::now();
  auto r = peaks::ffmpeg::remux_with_program(hang, dir.path() / "in.m4a", dir.path() / "out.wav",
                                                     std::chrono::seconds(5), true, std::chrono::milliseconds(10));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "ffmpeg remux 超时（120 秒）");
  // The bound lies well between the 5 s limit and the 600 s sleep: loose enough for a slow
  // machine, yet impossible to meet if the process were waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// ---- the audio import ----

TEST(AudioImportRepair, AMediumNothingReadsLeavesNothingBehind) {
  testing::DbFixture db;
  TempDir sources;
  fs::path noise = sources.path() / "noise.wav";
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  write_file(noise, bytes);
  auto r = library::project_create_cmd::project_create_from_audio_inner(db.state(), "P", noise.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("音频容器损坏且自动修复失败")) << r.error();
  // Neither the file row nor the project row may remain: the project was made for this import and
  // has to go with it.
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT COUNT(*) FROM files"), "0");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT COUNT(*) FROM projects"), "0");
  std::error_code ec;
  // is_empty returns false with an error code when the directory is missing, so the second half
  // accepts a library where "projects" was never created.
  EXPECT_TRUE(fs::is_empty(db.root() / "projects", ec) || !fs::exists(db.root() / "projects"));

  std::string project = utils::uuid::new_v4();
  db.add_project(project, "Q");
  // The same noise goes into a project that already exists. Here the project may stay, but its
  // directory must hold no copy or scratch file.
  auto into = library::project_create_cmd::import_audio_to_project_inner(db.state(), project, "n", noise.string());
  ASSERT_FALSE(into.has_value());
  // With an error code, a missing directory gives the end iterator, so the distance is 0 both for
  // an absent and for an empty directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(db.root() / "projects" / project, ec), fs::directory_iterator()), 0);
}

TEST(AudioImportRepair, ATruncatedM4aIsStoredAsTheRebuiltWav) {
  testing::DbFixture db;
  TempDir sources;
  fs::path m4a = make_m4a(sources.path() / "take.m4a");
  fs::resize_file(m4a, fs::file_size(m4a) * 6 / 10);
  auto r = library::project_create_cmd::project_create_from_audio_inner(db.state(), "P", m4a.string());
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto& file = r->detail.files.at(0);
  std::string stored = testing::query_text(db.state().db_path, "SELECT audio_path FROM files");
  // The stored name is the file's id with the rebuilt extension, not "take" and not .m4a. A row
  // that still named the M4A would point at a file that no longer exists.
  EXPECT_EQ(stored, fmt::format("projects/{}/{}.wav", r->detail.id, file.id));
  EXPECT_EQ(r->recorded_path, db.root() / stored);
  EXPECT_FALSE(fs::exists(fs::path(r->recorded_path).replace_extension("m4a")));
  EXPECT_TRUE(probe_decoder_readable(r->recorded_path).has_value());
}

}  // namespace
}  // namespace kerno::audio::container_repair
