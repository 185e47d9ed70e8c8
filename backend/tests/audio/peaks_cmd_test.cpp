// The peaks commands: ensure and status, the file-scoped size probe, cache collection, and
// the level files served through the asset protocol.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "audio/peaks/asset_cmd.hpp"
#include "audio/peaks/cache_cmd.hpp"
#include "audio/peaks/peaks_cmd.hpp"
#include "audio/peaks/file_set.hpp"
#include "audio/peaks/gc.hpp"
#include "base/asset_access.hpp"
#include "bridge/asset_protocol.hpp"
#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using peak_paths::peak_file_path;
using peak_paths::peak_lock_path;
using peak_paths::peak_meta_path;

// A library with one project and one recording stored relative to the data root.
struct Library : testing::DbFixture {
  // Fresh ids for every fixture, so paths built from them do not collide between tests. The
  // project id also names the folder under "projects" that holds the recording and its peaks.
  std::string project = utils::uuid::new_v4();
  std::string file = utils::uuid::new_v4();
  fs::path audio;

  // Writes a real 16-bit WAV and registers it under the same relative path, so the row and the
  // file on disk agree. The default is 10 s at 44,100 Hz, which makes 441,000 samples; tests that
  // do not need exact level sizes pass shorter audio at 8,000 Hz.
  explicit Library(double seconds = 10.0, int rate = 44100) {
    add_project(project, "P");
    std::string rel = fmt::format("projects/{}/{}.wav", project, file);
    audio = root() / rel;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
    // A repeating ramp between -15000 and 14999: sample 0 is -15000, sample 229 is 29999 - 15000 =
    // 14999, and sample 230 wraps to 130 - 15000 = -14870. The signal is deterministic and not
    // silent.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 131) % 30000 - 15000);
    testing::write_pcm16_wav(audio, samples, rate);
    add_file(file, project, "rec", "paired", rel);
  }
  fs::path peaks() const { return root() / "projects" / project / "peaks"; }
  // Starts a generation when one is needed and returns without waiting for it. A test that looks
  // at the finished files has to call settled() first.
  std::expected<audio::peaks::peaks_cmd::WaveformPeaksStatus, std::string> ensure(bool force = false) {
    return audio::peaks::peaks_cmd::ensure_waveform_peaks_sync_with_depth(state(), project, file, force, std::nullopt, 0);
  }
  audio::peaks::peaks_cmd::WaveformPeaksStatus status() { return audio::peaks::peaks_cmd::waveform_peaks_status(state(), project, file); }
  // Polls the status until it no longer reports a generation, for at most 60 seconds. False means
  // the time ran out, so callers assert on it before they read the level files.
  bool settled() {
    return testing::wait_until([&] { return !status().generating; }, std::chrono::seconds(60));
  }
};

// Goes through the type's JSON conversion, so tests see the key names and nulls that a caller of
// the command gets: sample_rate becomes "sampleRate", and an unset value becomes null.
Json as_json(const audio::peaks::peaks_cmd::WaveformPeaksStatus& s) { return s; }

// Follows one set from the first request to a cached answer: ensure reports a generation,
// settled() waits for it, status describes the finished files, and a second ensure must leave them
// alone.
TEST(EnsurePeaks, FirstRequestGeneratesThenServesTheSet) {
  Library lib;
  auto first = lib.ensure();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(first->generating);
  // The first answer already carries the duration, but the sample rate stays unset until there are
  // peaks to describe.
  EXPECT_FALSE(first->sample_rate.has_value());
  ASSERT_TRUE(first->duration_sec.has_value());
  EXPECT_NEAR(*first->duration_sec, 10.0, 0.01);
  ASSERT_TRUE(lib.settled());

  auto done = lib.status();
  Json j = as_json(done);
  EXPECT_EQ(j["sampleRate"], 44100);
  EXPECT_EQ(j["durationSec"], 10.0);
  EXPECT_EQ(j["generating"], false);
  ASSERT_EQ(j["levels"].size(), 4u);
  for (int level = 0; level < 4; ++level) {
    const Json& l = j["levels"][level];
    // Comparing the dumped text checks the order of the members as well as their values.
    EXPECT_EQ(l.dump(), Json({{"level", level},
                              {"pixelsPerSecond", audio::peaks::PEAK_LEVELS[level].pixels_per_second},
                              {"path", peak_file_path(lib.peaks(), lib.file, level).string()},
                              {"exists", true}})
                            .dump());
  }
  // The size is exact because the input is fixed at 441,000 samples. A change to the file layout
  // or to the level's resolution shows up here.
  EXPECT_EQ(fs::file_size(peak_file_path(lib.peaks(), lib.file, 3)), 32100u);
  // The lock must be gone by the time the status says the generation is over, otherwise a later
  // request would take the set for one still being made.
  EXPECT_FALSE(fs::exists(peak_lock_path(lib.peaks(), lib.file)));
  Json meta = Json::parse(read_file(peak_meta_path(lib.peaks(), lib.file)));
  std::vector<std::string> keys;
  for (auto it = meta.begin(); it != meta.end(); ++it) keys.push_back(it.key());
  // The keys are compared in file order, which is not alphabetical, so this also requires that
  // both writing and parsing keep the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"sample_rate", "duration_sec", "generated_levels", "audio_size_bytes",
                                            "audio_mtime_ms"}));
  // The duration is stored in the recording's row too, not just in the meta file.
  EXPECT_EQ(testing::query_text(lib.state().db_path, "SELECT duration_sec FROM files"), "10.0");

  // A fresh set is served as it is.
  auto l3_time = fs::last_write_time(peak_file_path(lib.peaks(), lib.file, 3));
  auto again = lib.ensure();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->generating);
  EXPECT_EQ(again->sample_rate, 44100u);
  // An unchanged write time shows that the level file was not written again, which the flag alone
  // would not prove.
  EXPECT_EQ(fs::last_write_time(peak_file_path(lib.peaks(), lib.file, 3)), l3_time);
}

// Opening a file whose peaks are cached runs no ffprobe while its medium is unchanged: the
// duration ffprobe gave is remembered (a remembered value that is not the medium's shows it).
TEST(EnsurePeaks, ACachedSetTakesTheRememberedDuration) {
  Library lib(2.0, 8000);
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  // The audio really lasts 2.0 s. If ensure probed it again, the row would read 2.0, so the 2.5
  // checked below can come from the remembered value alone. The update needs no WHERE because the
  // library holds one recording.
  lib.sql("UPDATE media_durations SET duration_sec = 2.5");
  auto again = lib.ensure();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_FALSE(again->generating);
  EXPECT_EQ(testing::query_text(lib.state().db_path, "SELECT duration_sec FROM files"), "2.5");
  // A changed medium is probed again.
  testing::write_silent_wav(lib.audio, 3.0, 8000);
  // The longer audio has another file size as well as a newer write time, so noticing the change
  // does not hang on the clock's resolution.
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  EXPECT_EQ(testing::query_text(lib.state().db_path, "SELECT duration_sec FROM files"), "3.0");
}

// Two separate reasons to rebuild a complete set: the audio changed, or the caller insists.
// Waiting between the steps matters, because a generation still running would also answer
// generating = true and hide which reason applied.
TEST(EnsurePeaks, ReplacedAudioAndForceRegenerate) {
  Library lib(2.0, 8000);
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  testing::write_silent_wav(lib.audio, 3.0, 8000);
  auto replaced = lib.ensure();
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(replaced->generating);
  ASSERT_TRUE(lib.settled());
  EXPECT_EQ(lib.status().duration_sec, 3.0);

  // Nothing on disk has changed since the last generation, so generating = true here is due to the
  // force flag.
  auto forced = lib.ensure(true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_TRUE(forced->generating);
  ASSERT_TRUE(lib.settled());
  EXPECT_TRUE(fs::exists(peak_meta_path(lib.peaks(), lib.file)));
}

// Covers the cases in which ensure must not simply start a generation: a lock held by someone
// else, a row with no audio, and a file asked for under the wrong project.
TEST(EnsurePeaks, BusyLocksOldLocksAndRowsWithoutAudio) {
  Library lib(2.0, 8000);
  // Another generation holds the lock: the answer comes from the disk, nothing starts.
  write_file(peak_lock_path(lib.peaks(), lib.file), "");
  // An unfinished set beside the lock: level 0 exists, the others do not. Level 3 must still be
  // missing after the call, since the lock's holder is the one who writes.
  write_file(peak_file_path(lib.peaks(), lib.file, 0), "partial");
  auto busy = lib.ensure();
  ASSERT_TRUE(busy.has_value());
  EXPECT_TRUE(busy->generating);
  EXPECT_FALSE(fs::exists(peak_file_path(lib.peaks(), lib.file, 3)));
  // Once the lock is past its age it is taken over and the set is made.
  fs::last_write_time(peak_lock_path(lib.peaks(), lib.file), fs::file_time_type::clock::now() - std::chrono::seconds(200));
  // For this 2-second recording a lock 200 seconds old counts as abandoned, so the same call that
  // was turned away above now generates.
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  EXPECT_TRUE(audio::peaks::all_peak_levels_exist(lib.peaks(), lib.file));

  std::string bare = utils::uuid::new_v4();
  lib.add_file(bare, lib.project, "text only", "text", std::nullopt);
  // The caller passes a media duration of 5.0, yet the answer below has a null duration: without
  // audio the hint is not echoed back. The call still succeeds, with every level marked as absent.
  auto none = audio::peaks::peaks_cmd::ensure_waveform_peaks_sync_with_depth(lib.state(), lib.project, bare, false, 5.0, 0);
  ASSERT_TRUE(none.has_value());
  Json j = as_json(*none);
  EXPECT_EQ(j["sampleRate"], nullptr);
  EXPECT_EQ(j["durationSec"], nullptr);
  EXPECT_EQ(j["generating"], false);
  for (const auto& l : j["levels"]) EXPECT_EQ(l["exists"], false);

  // The file exists but belongs to another project than the random id given here. The lookup needs
  // both to match, so this is an error and not an empty status.
  auto other = audio::peaks::peaks_cmd::ensure_waveform_peaks_sync_with_depth(lib.state(), utils::uuid::new_v4(), lib.file,
                                                                         false, std::nullopt, 0);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Query returned no rows");
}

// The level files are intact in both rounds; just the meta file is missing or unusable. Status
// must then still give the true rate and length.
TEST(EnsurePeaks, StatusReadsTheLevelOneHeaderWithoutAUsableMetaFile) {
  Library lib(2.0, 8000);
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  // A meta file as a bundle may carry one: 100,000 nested arrays in its first member, then
  // members that would claim another rate and length if they were read.
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
                           R"(,"sample_rate":16000,"duration_sec":7.0,"generated_levels":[0,1,2,3]})";
  // The first round removes the meta file, the second writes the nested one in its place. The
  // second also shows that deep nesting neither crashes the parser nor turns the status into an
  // error.
  for (const std::optional<std::string>& meta : {std::optional<std::string>(), std::optional(deep)}) {
    SCOPED_TRACE(meta ? "nested too deep" : "removed");
    if (meta) write_file(peak_meta_path(lib.peaks(), lib.file), *meta);
    else fs::remove(peak_meta_path(lib.peaks(), lib.file));
    auto s = lib.status();
    // The nested file claims 16000 Hz and 7.0 s, the audio has 8000 Hz and 2.0 s, so these two
    // checks tell which source was used.
    EXPECT_EQ(s.sample_rate, 8000u);
    EXPECT_DOUBLE_EQ(*s.duration_sec, 2.0);
  }
  // Ids that are not UUIDs name no files.
  auto odd = audio::peaks::peaks_cmd::waveform_peaks_status(lib.state(), lib.project, "../../x");
  // A malformed id gives an ordinary status with absent levels instead of a path that climbs out
  // of the peaks folder.
  for (const auto& l : odd.levels) EXPECT_FALSE(l.exists);
}

// A generation runs beside the command that asked for it. A program that ended during the decode
// left the lock behind: the next start read a generation that nobody ran and drew no waveform until
// the lock was old (up to a quarter of an hour).
TEST(EnsurePeaks, TheProgramsEndStopsAGenerationAndLetsItsLockGo) {
  TempDir home;
  const fs::path mp3 = home.path() / "take.mp3";
  // Ten minutes of tone at 24 kbit/s is roughly 1.8 MB, quick to encode here but long enough to
  // decode that the generation is still under way when the command has answered.
  auto encoded = testing::run_process({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=600", "-ac", "1", "-ar", "16000", "-b:a", "24k",
                                       mp3.string()});
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  // Each invoke runs the program to its end against the same home folder, so what one call leaves
  // on disk is what the next one finds.
  auto made = testing::invoke(home.path(), "project_create_from_audio",
                              fmt::format(R"({{"name":"采访","srcPath":"{}"}})", mp3.string()));
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const Json project = Json::parse(made.out);
  const std::string project_id = project["id"].get<std::string>();
  const std::string file_id = project["files"][0]["id"].get<std::string>();
  const std::string ids = fmt::format(R"({{"projectId":"{}","fileId":"{}"}})", project_id, file_id);

  // The command answers at once; its generation decodes ten minutes of audio when the program ends.
  auto asked = testing::invoke(home.path(), "ensure_waveform_peaks", ids);
  ASSERT_EQ(asked.exit_code, 0) << asked.out << asked.err;
  EXPECT_TRUE(Json::parse(asked.out)["generating"].get<bool>()) << asked.out;

  const fs::path peaks = testing::data_root_for(home.path()) / "projects" / project_id / "peaks";
  // There is no waiting here on purpose: the program has already exited, so the lock must have
  // been removed before it ended.
  EXPECT_FALSE(fs::exists(peak_lock_path(peaks, file_id)));
  // A new run has nothing but the disk to go by. It must not report a generation that ended with
  // the earlier process.
  auto later = testing::invoke(home.path(), "waveform_peaks_status", ids);
  ASSERT_EQ(later.exit_code, 0) << later.out << later.err;
  EXPECT_FALSE(Json::parse(later.out)["generating"].get<bool>()) << later.out;
}

// The probe gives the size of a regular file below the data root and refuses the rest with a
// message for each reason.
TEST(ScopedWaveformFileMeta, MeasuresFilesUnderTheDataRootOnly) {
  Library lib(1.0, 8000);
  TempDir outside;
  write_file(outside.path() / "o.dat", "outside");
  fs::path inside = lib.root() / "projects" / "x.dat";
  write_file(inside, "12345");
  fs::create_symlink(inside, lib.root() / "link.dat");
  // The answer column holds either the size as decimal text or the error message, so one
  // comparison serves both outcomes.
  struct Case {
    std::string path;
    std::string answer;
  } cases[] = {
      {"  " + inside.string() + "\n", "5"},
      {"   ", "路径为空"},
      {(lib.root() / "link.dat").string(), "拒绝读取：路径为符号链接"},
      {(outside.path() / "o.dat").string(), "拒绝读取：文件不在应用数据根之下"},
      {(lib.root() / "projects").string(), "文件不存在或不是普通文件"},
  };
  // The first path is padded with spaces and a newline and still yields 5, so the input is
  // trimmed; blanks alone become an empty path. The link is refused even though its target lies
  // inside the root and could be measured, so the check must look at the path as given, before
  // links are resolved.
  for (const auto& c : cases) {
    auto r = audio::peaks::asset_cmd::scoped_waveform_file_meta(lib.state(), c.path);
    EXPECT_EQ(r ? std::to_string(r->disk_bytes) : r.error(), c.answer) << c.path;
  }
  // Only the start of the message is compared, as the rest is detail that follows the prefix.
  auto missing = audio::peaks::asset_cmd::scoped_waveform_file_meta(lib.state(), (lib.root() / "none").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("无法解析文件路径: "));
}

// ---- cache collection ----

void write_set(const fs::path& folder, const std::string& id, std::size_t level_bytes) {
  // A set made here takes 4 * level_bytes + 2 bytes, the 2 being the "{}" meta file: 42 bytes for
  // levels of 10, 402 for levels of 100. The totals in the tests below rest on this.
  for (int level = 0; level < 4; ++level) write_file(peak_file_path(folder, id, level), std::string(level_bytes, 'L'));
  write_file(peak_meta_path(folder, id), "{}");
}

// Sets up one live set, one set without a row, and several folders, then checks that the report
// and the removal agree on sizes, and that a second pass finds nothing more to free.
TEST(PeaksCache, OrphanSetsAndFoldersAreCountedThenRemovedOnce) {
  Library lib(1.0, 8000);
  std::string gone = utils::uuid::new_v4();
  write_set(lib.peaks(), lib.file, 10);
  write_set(lib.peaks(), gone, 100);
  write_file(peak_lock_path(lib.peaks(), gone), "");
  // Neither a fifth level nor a temporary file belongs to a set. They add nothing to the 402 bytes
  // of the orphan set, and the level 4 file is still there after the clearing.
  write_file(lib.peaks() / (gone + "_L4.dat"), "ignored");
  write_file(lib.peaks() / (gone + "_L2.dat.tmp"), "ignored");
  fs::path orphan_dir = lib.root() / "projects" / utils::uuid::new_v4();
  // An orphan project folder counts in full, audio included: 1000 + 24 = 1024 bytes.
  write_file(orphan_dir / "a.wav", std::string(1000, 'a'));
  write_file(orphan_dir / "peaks" / "x_L0.dat", std::string(24, 'p'));
  // A folder whose name is not a UUID is not taken for a project, so it is neither counted nor
  // deleted.
  fs::path named = lib.root() / "projects" / "not-a-uuid";
  write_file(named / "keep.txt", "keep");
  fs::path linked = lib.root() / "projects" / utils::uuid::new_v4();
  // The link has a valid UUID name and no project row, so by name it looks like an orphan.
  // Following it would count the 1024 bytes twice.
  fs::create_directory_symlink(orphan_dir, linked);

  auto info = audio::peaks::gc::waveform_peaks_cache_info(lib.state());
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->projects_root, (lib.root() / "projects").string());
  EXPECT_EQ(info->orphan_file_sets, 1u);
  EXPECT_EQ(info->orphan_project_dirs, 2u);  // the folder and the link to it (measured as 0)
  EXPECT_EQ(info->orphan_bytes, 402u + 1024u);
  // The live set's 42 bytes plus the 1426 orphaned ones make 1468. The live project's own WAV is
  // not part of the cache total.
  EXPECT_EQ(info->total_bytes, 42u + 402u + 1024u);

  auto cleared = audio::peaks::gc::clear_orphan_waveform_peaks_cache(lib.state());
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(cleared->gc.removed_file_sets, 1u);
  EXPECT_EQ(cleared->gc.removed_project_dirs, 1u);  // the link is refused
  EXPECT_EQ(cleared->gc.freed_bytes, 402u + 1024u);
  EXPECT_FALSE(fs::exists(peak_file_path(lib.peaks(), gone, 0)));
  EXPECT_FALSE(fs::exists(peak_lock_path(lib.peaks(), gone)));
  EXPECT_TRUE(fs::exists(lib.peaks() / (gone + "_L4.dat")));
  EXPECT_TRUE(fs::exists(peak_file_path(lib.peaks(), lib.file, 0)));
  EXPECT_TRUE(fs::exists(named / "keep.txt"));
  EXPECT_FALSE(fs::exists(orphan_dir));

  // The link is still in place, now pointing at a folder that is gone. It must be refused again
  // without an error and without being counted as removed.
  auto second = audio::peaks::gc::clear_orphan_waveform_peaks_cache(lib.state());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->gc.removed_file_sets, 0u);
  EXPECT_EQ(second->gc.removed_project_dirs, 0u);
  EXPECT_EQ(second->gc.freed_bytes, 0u);
  // The cache figures returned with a clearing describe the state after it, so they match a fresh
  // query.
  EXPECT_EQ(second->cache, *audio::peaks::gc::waveform_peaks_cache_info(lib.state()));
}

// With no project rows at all, every UUID folder would look orphaned. Collection treats that as
// nothing to do and succeeds, so a new or emptied database does not cost the user the folders on
// disk.
TEST(PeaksCache, AnEmptyProjectsTableDeletesNothing) {
  testing::DbFixture db;
  fs::path dir = db.root() / "projects" / utils::uuid::new_v4();
  write_file(dir / "peaks" / "f_L0.dat", "x");
  auto cleared = audio::peaks::gc::clear_orphan_waveform_peaks_cache(db.state());
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->gc.removed_project_dirs, 0u);
  EXPECT_EQ(cleared->cache.orphan_project_dirs, 0u);
  EXPECT_TRUE(fs::exists(dir / "peaks" / "f_L0.dat"));
}

// Following the file link would add 5000 bytes, and following the directory link would lead back
// to the parent and round again. The right answer is the 7 bytes of the one real file.
TEST(PeaksCache, DirSizeNeverFollowsLinks) {
  TempDir dir;
  write_file(dir.path() / "t" / "a", std::string(7, 'a'));
  write_file(dir.path() / "big", std::string(5000, 'b'));
  fs::create_symlink(dir.path() / "big", dir.path() / "t" / "file-link");
  fs::create_directory_symlink(dir.path(), dir.path() / "t" / "loop");
  EXPECT_EQ(audio::peaks::gc::dir_size_bytes(dir.path() / "t"), 7u);
}

// Clearing one recording frees 4 * 10 + 2 = 42 bytes and takes the empty lock file with it.
// Repeating the call is not an error; it frees 0.
TEST(PeaksCache, ClearOneFilesPeaks) {
  Library lib(1.0, 8000);
  write_set(lib.peaks(), lib.file, 10);
  write_file(peak_lock_path(lib.peaks(), lib.file), "");
  auto cleared = audio::peaks::cache_cmd::clear_waveform_peaks_for_file(lib.state(), lib.project, lib.file);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->freed_bytes, 42u);
  EXPECT_FALSE(fs::exists(peak_lock_path(lib.peaks(), lib.file)));
  EXPECT_EQ(audio::peaks::cache_cmd::clear_waveform_peaks_for_file(lib.state(), lib.project, lib.file)->freed_bytes, 0u);

  // The other project really exists, so the refusal is about the file not belonging to it.
  std::string other = utils::uuid::new_v4();
  lib.add_project(other, "Q");
  auto refused = audio::peaks::cache_cmd::clear_waveform_peaks_for_file(lib.state(), other, lib.file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "文件不存在或不属于当前项目");
}

// ---- level files through the asset protocol ----

// Every byte of a generated level file, read back in ranges through `fetch`.
void expect_exact_ranges(const std::string& whole, const std::function<std::pair<int, std::string>(const std::string&)>& fetch) {
  // The open range "bytes=1000-" needs a byte at offset 1000, hence the lower bound.
  ASSERT_GT(whole.size(), 1000u);
  // Both offsets are inclusive, as in the Range header, so the length is last - first + 1: 24 to
  // 1023 is 1000 bytes. "bytes=-100" is a suffix and means the last 100 bytes; for a file of 4000
  // bytes that is 3900 to 3999.
  struct Case {
    std::string header;
    std::size_t first, last;
  } cases[] = {
      {"bytes=0-23", 0, 23},
      {"bytes=24-1023", 24, 1023},
      {"bytes=1000-", 1000, whole.size() - 1},
      {"bytes=-100", whole.size() - 100, whole.size() - 1},
      {fmt::format("bytes={}-{}", whole.size() - 7, whole.size() - 7), whole.size() - 7, whole.size() - 7},
  };
  for (const auto& c : cases) {
    auto [status, body] = fetch(c.header);
    EXPECT_EQ(status, 206) << c.header;
    // Comparing inside EXPECT_TRUE keeps binary bodies out of the failure message, which gives the
    // size instead.
    EXPECT_TRUE(body == whole.substr(c.first, c.last - c.first + 1))
        << c.header << ": " << body.size() << " bytes, not the requested ones";
  }
}

// Calls the protocol's handler directly, without a server, on a level file that a real generation
// wrote.
TEST(PeaksAssets, LevelFilesAreServedWithExactRanges) {
  Library lib;
  ASSERT_TRUE(lib.ensure().has_value());
  ASSERT_TRUE(lib.settled());
  fs::path level = peak_file_path(lib.peaks(), lib.file, 3);
  std::string whole = read_file(level);
  // The handler serves paths within the allowed scope, so the data root is admitted before the
  // first request.
  base::asset_access::scope().allow_media_tree(lib.root());
  expect_exact_ranges(whole, [&](const std::string& header) {
    auto a = bridge::asset_protocol::serve_asset(testing::percent_encode(level.string()), header);
    return std::make_pair(a.status, bridge::asset_protocol::read_range(a));
  });
}

// The same ranges over HTTP. The level file is written by hand with random ids and no database
// rows, so serving it depends on its path and not on a known recording.
TEST(PeaksAssets, LevelFilesAreServedWithExactRangesUnderServe) {
  TempDir home;
  fs::path root = testing::data_root_for(home.path());
  fs::path level = root / "projects" / utils::uuid::new_v4() / "peaks" / (utils::uuid::new_v4() + "_L3.dat");
  std::string whole;
  // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each block by one. Byte 0 is 0 and
  // byte 256 is 1, so a range that is off by a whole block does not pass unnoticed.
  for (int i = 0; i < 4000; ++i) whole.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  write_file(level, whole);
  testing::KernoServe serve(home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}});
  httplib::Client client("127.0.0.1", serve.port());
  std::string url = "/asset/" + testing::percent_encode(level.string());
  expect_exact_ranges(whole, [&](const std::string& header) {
    auto r = client.Get(url.c_str(), httplib::Headers{{"x-kerno-token", serve.token()}, {"Range", header}});
    // A request that fails outright has no response to read. Status 0 makes the 206 check fail
    // with the header named, instead of dereferencing an empty result.
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  });
  serve.stop();
}

}  // namespace
}  // namespace kerno::storage

namespace kerno::storage {
namespace {

// The six commands through the real dispatcher, with their argument keys.
TEST(PeaksCommandsWire, ArgumentKeysAndAnswers) {
  // Checks the outer contract: argument names, exit codes and the shape of the JSON. The source
  // audio sits outside the home folder, as a user's own file would.
  TempDir home, sources;
  testing::Env env{{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  fs::path wav = sources.path() / "a.wav";
  testing::write_silent_wav(wav, 1.0, 8000);
  auto created = testing::invoke(home.path(), "project_create_from_audio",
                                 Json({{"name", "P"}, {"srcPath", wav.string()}}).dump(), env);
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  Json detail = Json::parse(created.out);
  std::string p = detail["id"], f = detail["files"][0]["id"];
  Json ids{{"projectId", p}, {"fileId", f}};
  // A row with exit code 1 expects a plain JSON string, the error message. The key style differs
  // by command: arguments and peaks status use camelCase, the cache reports use snake_case.
  struct Case {
    const char* command;
    Json args;
    int exit_code;
    std::function<void(const Json&)> check;
  } cases[] = {
      {"ensure_waveform_peaks", Json({{"projectId", p}, {"fileId", f}, {"force", true}, {"mediaDurationSec", 1.0}}), 0,
       [](const Json& j) { EXPECT_EQ(j["levels"].size(), 4u); }},
      {"waveform_peaks_status", ids, 0, [](const Json& j) { EXPECT_TRUE(j.contains("generating")); }},
      {"scoped_waveform_file_meta", Json({{"path", " "}}), 1, [](const Json& j) { EXPECT_EQ(j, "路径为空"); }},
      {"waveform_peaks_cache_info", Json::object(), 0, [](const Json& j) { EXPECT_EQ(j["orphan_file_sets"], 0); }},
      {"clear_orphan_waveform_peaks_cache", Json::object(), 0,
       [](const Json& j) { EXPECT_EQ(j["gc"]["removed_project_dirs"], 0); }},
      {"clear_waveform_peaks_for_file", Json({{"projectId", utils::uuid::new_v4()}, {"fileId", f}}), 1,
       [](const Json& j) { EXPECT_EQ(j, "文件不存在或不属于当前项目"); }},
  };
  // The rows run in order against one home folder, so the status query comes after the forced
  // ensure. The output is parsed for failing commands too, since errors are also printed as JSON.
  for (const auto& c : cases) {
    auto r = testing::invoke(home.path(), c.command, c.args.dump(), env);
    ASSERT_EQ(r.exit_code, c.exit_code) << c.command << " " << r.out << r.err;
    c.check(Json::parse(r.out));
  }
}

}  // namespace
}  // namespace kerno::storage
