// The peak file set on disk: levels, meta file, lock, staleness, measuring and generation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "audio/peaks/file_set.hpp"
#include "audio/peaks/generate.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::audio::peaks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using generate::generate_all_levels_inner;
using generate::LevelWriter;
using generate::peak_value;
using storage::peak_paths::peak_file_path;
using storage::peak_paths::peak_lock_path;
using storage::peak_paths::peak_meta_path;
using storage::peak_paths::remove_peaks_data_for_file;
using storage::peak_paths::remove_peaks_for_file;

constexpr const char* kId = "0b9a3c1e-7f2d-4a5b-9c8d-1e2f3a4b5c6d";

// Reads four bytes as a little-endian number. Each byte goes through unsigned char first, since a
// plain char of 0x80 or more may be negative and would fill the upper bits with ones. The caller
// makes sure that `at + 3` lies inside the string.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  return std::uint32_t(static_cast<unsigned char>(bytes[at])) | std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 3])) << 24;
}
// Little-endian as well; the last cast brings the sign back, so the bytes 00 C0 make 0xC000 and
// read as -16384.
std::int16_t i16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(std::uint16_t(static_cast<unsigned char>(bytes[at])) |
                                   std::uint16_t(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// A level file with the given header and `length` zero columns (or `data_bytes` when set).
void write_level(const fs::path& folder, int level, std::uint32_t rate, std::uint32_t spp, std::uint32_t length,
                 std::optional<std::size_t> data_bytes = std::nullopt) {
  std::string b;
  // Six 32-bit fields, lowest byte first, make the 24-byte header that the offsets in the
  // generation tests count on.
  for (std::uint32_t v : {2u, 0u, rate, spp, length, 1u})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  // A column takes four bytes, so length 10 gives a file of 24 + 40 = 64 bytes. `data_bytes` lets
  // the header promise more columns than the file holds.
  b.append(data_bytes.value_or(4ull * length), '\0');
  write_file(peak_file_path(folder, kId, level), b);
}

// A set of four consistent levels of `seconds` at 1,000 Hz (spp 1) with a matching meta file.
void write_set(const fs::path& folder, const fs::path& audio, double seconds, double meta_seconds) {
  // At 1,000 Hz with one sample per column, 100 s become 100,000 columns. The levels follow
  // `seconds` while the meta file says `meta_seconds`, so a test can make the two differ.
  for (int level = 0; level < 4; ++level) write_level(folder, level, 1000, 1, static_cast<std::uint32_t>(seconds * 1000));
  // The fingerprint is taken now, so the audio must already have its final content and
  // modification time; a later change to either no longer matches the meta file.
  auto fp = audio_file_fingerprint(audio);
  ASSERT_TRUE(fp.has_value());
  ASSERT_TRUE(write_peaks_meta(folder, kId, {*fp, {0, 1, 2, 3}, meta_seconds, 1000}).has_value());
}

// A negative age dates the file in the future.
void set_mtime_age(const fs::path& p, std::chrono::seconds age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// The quotient is cut, not rounded: 44,100 Hz at 200 columns a second is 220.5 and gives 220. A
// rate of 0 still gives 1, so a column never spans zero samples.
TEST(PeakLevels, SamplesPerPeakTruncates) {
  struct Case {
    std::uint32_t rate;
    std::array<std::uint64_t, 4> spp;
  } cases[] = {{44100, {22050, 2205, 220, 55}}, {48000, {24000, 2400, 240, 60}}, {16000, {8000, 800, 80, 20}},
               {0, {1, 1, 1, 1}}};
  for (const auto& c : cases)
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(samples_per_peak(c.rate, PEAK_LEVELS[i].pixels_per_second), c.spp[i]) << c.rate << " L" << i;
}

// The scale is 32767 on both sides, so -1 gives -32767 and not -32768. 0.5 comes to 16383.5 and
// rounds to 16384, its negative to -16384. NaN has no place in a range and becomes 0.
TEST(PeakLevels, ValuesRoundHalfAwayFromZeroAfterClamping) {
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16384}, {-0.5f, -16384}, {3.0f, 32767}, {-7.0f, -32767},
               {0.0f, 0},     {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(peak_value(c.in), c.out) << c.in;
}

TEST(PeakLevels, WriterClosesAShortLastColumn) {
  // Three samples to a column: the first takes 0.1, -0.2 and 0.3, and the two values left over
  // become a column only through finish(). Each pair holds the minimum, then the maximum.
  LevelWriter w(0, 3);
  for (float v : {0.1f, -0.2f, 0.3f, 0.9f, -0.9f}) w.feed(v);
  w.finish();
  ASSERT_EQ(w.columns().size(), 2u);
  EXPECT_EQ(w.columns()[0], std::make_pair(peak_value(-0.2f), peak_value(0.3f)));
  EXPECT_EQ(w.columns()[1], std::make_pair(peak_value(-0.9f), peak_value(0.9f)));
  // Blocks that split columns anywhere give the same columns as single values.
  std::vector<float> values;
  for (int i = 0; i < 1000; ++i) values.push_back(std::sin(i * 0.37f) * (i % 7) / 7.0f);
  LevelWriter single(3, 55), blocks(3, 55);
  for (float v : values) single.feed(v);
  // The step runs before the size changes, so `at` moves by the block just fed. The sizes go 1, 4,
  // 13, 40, 24, 73 and so on, within 1 to 97, hence both shorter and longer than the 55-sample
  // column; the min() trims the last block to what is left.
  for (std::size_t at = 0, n = 1; at < values.size(); at += n, n = n * 3 % 97 + 1)
    blocks.feed_block(values.data() + at, std::min(n, values.size() - at));
  // 1,000 values fill 18 columns of 55 and leave 10, so both writers need finish() before their
  // columns can be compared.
  single.finish();
  blocks.finish();
  EXPECT_EQ(blocks.columns(), single.columns());
}

TEST(PeakGeneration, TenSecondsMonoAt44100GivesTheDocumentedLevels) {
  TempDir dir;
  fs::path audio = dir.path() / "a.wav";
  std::vector<std::int16_t> samples(441000);
  // A saw from -10000 to 9999. The subtraction is unsigned and wraps for the lower half; the cast
  // to 16 bits turns the wrapped value into the intended negative one.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  testing::write_pcm16_wav(audio, samples, 44100);
  fs::path folder = dir.path() / "peaks";
  auto report = generate_all_levels_inner(audio, folder, kId, false);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->generated_levels, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(report->sample_rate, 44100u);
  EXPECT_DOUBLE_EQ(report->duration_sec, 10.0);
  struct Case {
    int level;
    std::uint32_t spp, length;
  } cases[] = {{0, 22050, 20}, {1, 2205, 200}, {2, 220, 2005}, {3, 55, 8019}};
  // Lengths round up, because a started column counts: 441,000 / 220 = 2004.5 gives 2,005 and
  // 441,000 / 55 = 8018.2 gives 8,019.
  for (const auto& c : cases) {
    std::string bytes = read_file(peak_file_path(folder, kId, c.level));
    ASSERT_EQ(bytes.size(), 24u + 4u * c.length) << c.level;
    EXPECT_EQ(u32_at(bytes, 0), 2u);
    EXPECT_EQ(u32_at(bytes, 4), 0u);
    EXPECT_EQ(u32_at(bytes, 8), 44100u);
    EXPECT_EQ(u32_at(bytes, 12), c.spp);
    EXPECT_EQ(u32_at(bytes, 16), c.length);
    EXPECT_EQ(u32_at(bytes, 20), 1u);
  }
  EXPECT_EQ(fs::file_size(peak_file_path(folder, kId, 3)), 32100u);
  // The first level-3 column covers samples 0..54 of the saw above.
  std::string l3 = read_file(peak_file_path(folder, kId, 3));
  // The saw first falls back at sample 541, so it only rises within this column: sample 0 is the
  // minimum at offset 24 and sample 54, which is 1998 - 10000 = -8002, the maximum at offset 26.
  EXPECT_EQ(i16_at(l3, 24), peak_value(-10000 / 32768.0f));
  EXPECT_EQ(i16_at(l3, 26), peak_value((54 * 37 - 10000) / 32768.0f));
  auto fp = audio_file_fingerprint(audio).value();
  // The text is compared byte for byte, so key order, the missing spaces and the ".0" of a whole
  // duration are all part of the format.
  EXPECT_EQ(read_file(peak_meta_path(folder, kId)),
            "{\"sample_rate\":44100,\"duration_sec\":10.0,\"generated_levels\":[0,1,2,3],\"audio_size_bytes\":" +
                std::to_string(fp.size) + ",\"audio_mtime_ms\":" + std::to_string(fp.mtime_ms) + "}");
  // The search covers the whole path, so the name of the temporary directory must be free of
  // ".tmp" too.
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

TEST(PeakGeneration, FrameCountsStereoMixAndASingleFrame) {
  TempDir dir;
  fs::path folder = dir.path() / "peaks";
  // 100,000 frames at 44.1 kHz: 4 full level-0 columns and a short one; 1,819 at level 3.
  fs::path hundred = dir.path() / "h.wav";
  testing::write_pcm16_wav(hundred, std::vector<std::int16_t>(100000, 1000), 44100);
  // The three recordings share one folder and id, and each run replaces the set before it, so its
  // files have to be read before the next run.
  ASSERT_TRUE(generate_all_levels_inner(hundred, folder, kId, false).has_value());
  EXPECT_EQ(read_level_header(peak_file_path(folder, kId, 0))->length, 5u);
  EXPECT_EQ(read_level_header(peak_file_path(folder, kId, 3))->length, 1819u);
  // Left +0.5 and right -0.5 mix to silence.
  fs::path stereo = dir.path() / "s.wav";
  std::vector<std::int16_t> lr;
  // 4,410 interleaved pairs are 0.1 s, two columns of 2,205 frames at level 1.
  for (int i = 0; i < 4410; ++i) lr.insert(lr.end(), {16384, -16384});
  testing::write_pcm16_wav(stereo, lr, 44100, 2);
  ASSERT_TRUE(generate_all_levels_inner(stereo, folder, kId, false).has_value());
  std::string l1 = read_file(peak_file_path(folder, kId, 1));
  // Starts behind the header and steps through minimum and maximum alike, so a single channel
  // leaking into the mix would show in either.
  for (std::size_t at = 24; at < l1.size(); at += 2) ASSERT_EQ(i16_at(l1, at), 0) << at;
  // One frame: one column per level, its minimum equal to its maximum.
  fs::path one = dir.path() / "one.wav";
  // 8192 is read as 0.25, and 0.25 × 32767 = 8191.75 rounds back to 8192, the value expected
  // below.
  testing::write_pcm16_wav(one, {8192}, 44100);
  ASSERT_TRUE(generate_all_levels_inner(one, folder, kId, false).has_value());
  for (int level = 0; level < 4; ++level) {
    std::string b = read_file(peak_file_path(folder, kId, level));
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(i16_at(b, 24), i16_at(b, 26));
    EXPECT_EQ(i16_at(b, 24), 8192);
  }
}

TEST(PeakGeneration, FailuresNameTheirStepAndWriteNothing) {
  TempDir dir;
  fs::path folder = dir.path() / "peaks";
  auto missing = generate_all_levels_inner(dir.path() / "none.wav", folder, kId, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "音频文件不存在: " + (dir.path() / "none.wav").string());
  fs::path noise = dir.path() / "noise.wav";
  // Has the name of a WAV file but no header of one, so the file exists and the failure comes from
  // probing its format. Only the start of that message is fixed.
  write_file(noise, std::string(4096, '\x5a'));
  auto garbage = generate_all_levels_inner(noise, folder, kId, false);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().starts_with("探测音频格式失败: ")) << garbage.error();
  EXPECT_FALSE(fs::exists(peak_file_path(folder, kId, 0)));
}

TEST(PeakGeneration, AGenerationWhoseLockWasTakenAwayWritesNothing) {
  TempDir dir;
  fs::path audio = dir.path() / "a.wav";
  testing::write_silent_wav(audio, 1.0, 8000);
  fs::path folder = dir.path() / "peaks";
  // The callback says whether the run may go on. It refuses from the first question, so neither a
  // level nor the meta file may appear under its final name.
  auto r = generate_all_levels_inner(audio, folder, kId, false, std::nullopt, [] { return false; });
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(fs::exists(peak_file_path(folder, kId, 0)));
  EXPECT_FALSE(fs::exists(peak_meta_path(folder, kId)));
}

// The program's end waits for a running generation: the decode of a long recording stops within a
// second of audio of being told, not at the recording's end.
TEST(PeakGeneration, ADecodeStopsSoonAfterTheOwnerSaysSo) {
  TempDir dir;
  fs::path audio = dir.path() / "a.wav";
  testing::write_silent_wav(audio, 60.0, 8000);
  fs::path folder = dir.path() / "peaks";
  int asked = 0;
  // Agrees twice and refuses the third time. The count of exactly 3 shows that the question is put
  // repeatedly during the run and not again after a refusal.
  auto r = generate_all_levels_inner(audio, folder, kId, false, std::nullopt, [&] { return ++asked < 3; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(fs::exists(peak_file_path(folder, kId, 0)));
  EXPECT_FALSE(fs::exists(peak_meta_path(folder, kId)));
}

TEST(PeakMeta, ReadingRules) {
  TempDir dir;
  struct Case {
    const char* text;
    bool present;
    bool fingerprint;
  } cases[] = {
      {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0,1,2,3],"audio_size_bytes":10,"audio_mtime_ms":20})", true, true},
      {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"audio_size_bytes":10})", true, false},
      {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[],"extra":true,"audio_size_bytes":null,"audio_mtime_ms":null})", true, false},
      {R"({"sample_rate":8000,"duration_sec":1.5})", false, false},
      {"not json", false, false},
  };
  // A fingerprint needs both size and modification time; with one missing or null the meta still
  // loads, only without it. Unknown keys are ignored, but a missing level list makes the whole
  // file count as absent.
  for (const auto& c : cases) {
    write_file(peak_meta_path(dir.path(), kId), c.text);
    auto meta = load_peaks_meta(dir.path(), kId);
    EXPECT_EQ(meta.has_value(), c.present) << c.text;
    if (meta) EXPECT_EQ(meta->fingerprint.has_value(), c.fingerprint) << c.text;
  }
  fs::remove(peak_meta_path(dir.path(), kId));
  EXPECT_FALSE(load_peaks_meta(dir.path(), kId).has_value());
}

TEST(PeakStaleness, Table) {
  struct Case {
    const char* name;
    // Runs on a set that is consistent and fresh, so whatever it changes is the sole reason for
    // the result.
    std::function<void(const fs::path& folder, const fs::path& audio)> change;
    // Without a value, the meta's duration is not held against any expectation.
    std::optional<double> expected;
    bool stale;
  } cases[] = {
      {"fresh", [](auto&, auto&) {}, std::nullopt, false},
      {"touched audio", [](auto&, const fs::path& a) { set_mtime_age(a, std::chrono::seconds(5)); }, std::nullopt, true},
      {"meta without mtime",
       [](const fs::path& f, auto&) {
         write_file(peak_meta_path(f, kId), R"({"sample_rate":1000,"duration_sec":100.0,"generated_levels":[0,1,2,3],"audio_size_bytes":1})");
       },
       std::nullopt, true},
      {"no meta", [](const fs::path& f, auto&) { fs::remove(peak_meta_path(f, kId)); }, std::nullopt, true},
      {"matching meta padded past its size cap",
       [](const fs::path& f, auto&) {
         const fs::path meta = peak_meta_path(f, kId);
         // Trailing spaces leave the JSON valid and its fingerprint matching, so nothing but the
         // size cap can make this set stale.
         write_file(meta, read_file(meta) + std::string(kPeaksMetaLimit, ' '));
       },
       std::nullopt, true},
      {"level missing", [](const fs::path& f, auto&) { fs::remove(peak_file_path(f, kId, 2)); }, std::nullopt, true},
      {"level shorter than a header", [](const fs::path& f, auto&) { write_file(peak_file_path(f, kId, 1), "short"); },
       std::nullopt, true},
      {"level cut short of its columns", [](const fs::path& f, auto&) { write_level(f, 3, 1000, 1, 100000, 40); },
       std::nullopt, true},
      {"level with zero length", [](const fs::path& f, auto&) { write_level(f, 0, 1000, 1, 0); }, std::nullopt, true},
      {"levels 1 s apart agree", [](const fs::path& f, auto&) { write_level(f, 2, 1000, 1, 99000); }, std::nullopt, false},
      {"levels 3 s apart disagree", [](const fs::path& f, auto&) { write_level(f, 2, 1000, 1, 97000); }, std::nullopt, true},
      {"expected 101 s, meta 100 s", [](auto&, auto&) {}, 101.0, false},
      {"expected 110 s, meta 100 s", [](auto&, auto&) {}, 110.0, true},
      {"meta longer than expected", [](auto&, auto&) {}, 50.0, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path audio = dir.path() / "a.wav";
    write_file(audio, "audio bytes");
    // Must come before write_set, which records this time. The minute also keeps the "touched
    // audio" row, dated 5 s back, clearly apart from it.
    set_mtime_age(audio, std::chrono::seconds(60));
    write_set(dir.path(), audio, 100.0, 100.0);
    c.change(dir.path(), audio);
    auto stale = peaks_cache_is_stale(dir.path(), kId, audio, {c.expected});
    ASSERT_TRUE(stale.has_value()) << c.name;
    EXPECT_EQ(*stale, c.stale) << c.name;
  }
}

TEST(PeakStaleness, ExpectedDurationRatios) {
  struct Case {
    double expected, meta;
    bool stale;
  } cases[] = {{3600, 3590, false}, {3600, 3500, true}, {60, 59, false}};
  // The gap is judged against the length: 3590 of 3600 is 99.7% and 59 of 60 is 98.3%, both fresh,
  // while 3500 of 3600 is 97.2% and stale.
  for (const auto& c : cases) {
    TempDir dir;
    fs::path audio = dir.path() / "a.wav";
    write_file(audio, "x");
    // The levels hold 10 s whatever the meta says, so the fresh rows also show that the levels are
    // not measured against the meta's duration.
    write_set(dir.path(), audio, 10.0, c.meta);
    EXPECT_EQ(peaks_cache_is_stale(dir.path(), kId, audio, {c.expected}).value(), c.stale) << c.expected << " " << c.meta;
  }
}

TEST(PeakStaleness, AMissingAudioFileIsAnError) {
  TempDir dir;
  fs::path audio = dir.path() / "a.wav";
  write_file(audio, "x");
  write_set(dir.path(), audio, 10.0, 10.0);
  // The set itself stays complete; with no audio to compare it to, the answer is an error and
  // neither fresh nor stale.
  fs::remove(audio);
  auto r = peaks_cache_is_stale(dir.path(), kId, audio, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("读取音频元数据失败: ")) << r.error();
}

TEST(PeakLock, ExclusiveAndReleasedByItsGuard) {
  TempDir dir;
  // Neither directory exists yet, so taking the lock has to create both.
  fs::path folder = dir.path() / "new" / "peaks";
  auto first = try_acquire_peaks_lock(folder, kId);
  // Two layers: the outer one fails on an error, the inner one is empty when somebody else holds
  // the lock. A held lock is therefore a normal answer, as the second attempt shows.
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_TRUE(peaks_generation_in_progress(folder, kId));
  EXPECT_EQ(fs::file_size(peak_lock_path(folder, kId)), 0u);
  auto second = try_acquire_peaks_lock(folder, kId);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  (*first)->release();
  EXPECT_FALSE(peaks_generation_in_progress(folder, kId));
}

TEST(PeakLock, AReclaimedGuardLeavesTheNewOwnersLockAlone) {
  TempDir dir;
  auto old = try_acquire_peaks_lock(dir.path(), kId);
  ASSERT_TRUE(old.has_value() && old->has_value());
  // Just over the limit that applies without an expected duration, which the table in AgeLimits
  // places between 119 and 121 s.
  set_mtime_age(peak_lock_path(dir.path(), kId), std::chrono::seconds(121));
  write_file(peaks_remux_scratch_path(dir.path(), kId), "scratch");
  // Reclaiming deletes the old lock and the scratch file but does not take the lock, so the new
  // owner still has to acquire it.
  ASSERT_TRUE(reclaim_stale_peaks_lock(dir.path(), kId, std::nullopt));
  EXPECT_FALSE(fs::exists(peaks_remux_scratch_path(dir.path(), kId)));
  auto fresh = try_acquire_peaks_lock(dir.path(), kId);
  ASSERT_TRUE(fresh.has_value() && fresh->has_value());
  // Both guards point to the same path, so the old one must tell its own lock file from a later
  // one there. If it went by the path alone, its release would delete the new owner's lock.
  EXPECT_FALSE((*old)->still_owned());
  EXPECT_TRUE((*fresh)->still_owned());
  (*old)->release();
  EXPECT_TRUE(peaks_generation_in_progress(dir.path(), kId));
}

TEST(PeakLock, AgeLimits) {
  struct Case {
    int age_sec;
    std::optional<double> expected;
    bool reclaimed;
  } cases[] = {{121, std::nullopt, true}, {119, std::nullopt, false}, {260, 600.0, false}, {275, 600.0, true},
               {850, 10000.0, false},     {905, 10000.0, true},       {-60, std::nullopt, false}};
  // The limit grows with the expected duration, lying between 260 and 275 s for 600 s of audio,
  // and then levels off: 10,000 s still gives less than 905. A lock dated in the future is never
  // old enough.
  for (const auto& c : cases) {
    TempDir dir;
    // A bare file without a guard, like the lock of a process that died. Its age is set last,
    // since writing would renew the time.
    write_file(peak_lock_path(dir.path(), kId), "");
    // Reclaiming must spare the finished levels, which is checked for every row.
    write_level(dir.path(), 0, 1000, 1, 10);
    set_mtime_age(peak_lock_path(dir.path(), kId), std::chrono::seconds(c.age_sec));
    EXPECT_EQ(reclaim_stale_peaks_lock(dir.path(), kId, c.expected), c.reclaimed) << c.age_sec;
    EXPECT_EQ(fs::exists(peak_lock_path(dir.path(), kId)), !c.reclaimed) << c.age_sec;
    EXPECT_TRUE(fs::exists(peak_file_path(dir.path(), kId, 0)));
  }
  // Both values fit 60 s plus 0.35 s for each second of audio: 60 + 21 = 81 and 60 + 840 = 900.
  EXPECT_DOUBLE_EQ(stale_lock_age_limit_sec(60.0), 81.0);
  EXPECT_DOUBLE_EQ(stale_lock_age_limit_sec(2400.0), 900.0);
}

TEST(PeakFiles, MeasuringAndRemoval) {
  TempDir dir;
  EXPECT_EQ(peaks_disk_bytes_for_file(dir.path(), kId), 0u);
  write_level(dir.path(), 0, 1000, 1, 10);
  write_level(dir.path(), 1, 1000, 1, 5);
  write_file(peak_lock_path(dir.path(), kId), "");
  write_file(fs::path(peak_file_path(dir.path(), kId, 2)).replace_extension("dat.tmp"), "tmp");
  // Two levels of 24 + 40 and 24 + 20 bytes. The 3 bytes of the temporary file are left out, and
  // the empty lock adds nothing.
  EXPECT_EQ(peaks_disk_bytes_for_file(dir.path(), kId), 64u + 44u);
  // Removes the levels but keeps the lock, so a generation that holds it does not lose its claim.
  remove_peaks_data_for_file(dir.path(), kId);
  EXPECT_FALSE(fs::exists(peak_file_path(dir.path(), kId, 0)));
  EXPECT_TRUE(fs::exists(peak_lock_path(dir.path(), kId)));
  // Takes the lock as well; the temporary file outlives both removals.
  remove_peaks_for_file(dir.path(), kId);
  EXPECT_FALSE(fs::exists(peak_lock_path(dir.path(), kId)));
  EXPECT_TRUE(fs::exists(fs::path(peak_file_path(dir.path(), kId, 2)).replace_extension("dat.tmp")));
}

}  // namespace
}  // namespace kerno::audio::peaks
