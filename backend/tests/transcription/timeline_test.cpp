// The run record, its file on disk, the waiting job's slot with its unit of the engine's
// in-flight count, and the shaping of an engine answer into segments and warnings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/warm.hpp"
#include "support/test_support.hpp"
#include "transcription/active_job.hpp"
#include "transcription/engine_answer.hpp"
#include "transcription/timeline.hpp"

namespace kerno::transcription {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads the saved record back from disk, so the assertions that use it see what was written and
// not the recorder's memory. Json::parse throws on broken text, which ends the calling test as a
// failure.
Json written(const fs::path& root) { return Json::parse(testing::read_file(root / kLastTimelineFile)); }

// Beginning a stage closes the one before it, and an entry is listed once its stage is closed.
// Three stages are begun here, so the saved list holds two, with "upload" at index 1, while
// "transcribe" is still open and unlisted.
TEST(TimelineRecord, OpenStageIsNotListedWhileInProgress) {
  TempDir dir;
  TranscribeTimelineRecorder record("f1", "local");
  record.begin_stage("preflight");
  record.begin_stage("upload");
  record.begin_stage("transcribe");
  ASSERT_TRUE(record.persist(dir.path()));
  Json j = written(dir.path());
  EXPECT_EQ(j["outcome"], "in_progress");
  EXPECT_FALSE(j.contains("endedAtMs"));
  EXPECT_FALSE(j.contains("suggestedAction"));
  ASSERT_EQ(j["transcribe_timeline"].size(), 2u);
  EXPECT_EQ(j["transcribe_timeline"][1]["stage"], "upload");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / kLastTimelineFile).c_str(), &st), 0);
  // The mask drops the file-type bits, leaving the permissions: read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The record's file must be the sole entry in the directory after persist.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), kLastTimelineFile) << "temporary file left behind";
}

// The failure names a stage other than the open one. The open "transcribe" is closed as an entry
// without an error code, and "save" is appended as a second entry that carries the error. Blaming
// the open stage would point the reader at the wrong step.
TEST(TimelineRecord, SaveFailureClosesTheOpenStageFirst) {
  TranscribeTimelineRecorder record("f1", "local");
  record.begin_stage("transcribe");
  record.fail_stage("save", "save_failed", "x");
  auto s = record.snapshot();
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries[0].stage, "transcribe");
  EXPECT_FALSE(s.entries[0].error_code);
  EXPECT_EQ(s.entries[1].stage, "save");
  EXPECT_EQ(s.entries[1].error_code, "save_failed");
  EXPECT_EQ(s.failed_stage, "save");
  // The advice is compared as a whole string, so rewording it in the recorder means changing this
  // line too.
  EXPECT_EQ(s.suggested_action, "转写结果解析成功但写库失败；请重试拉取语段，必要时重启应用。");
  EXPECT_TRUE(s.ended_at_ms);
}

TEST(TimelineRecord, SuccessAndCancelShapes) {
  TranscribeTimelineRecorder ok("f", "local");
  ok.begin_stage("save");
  // With no warnings and no job id set, both keys are left out of the JSON rather than written as
  // empty or null values.
  ok.finish_success({});
  Json j = ok.snapshot();
  EXPECT_EQ(j["outcome"], "success");
  EXPECT_FALSE(j.contains("warnings"));
  EXPECT_FALSE(j.contains("jobId"));

  TranscribeTimelineRecorder cancelled("f", "online");
  cancelled.set_job_id("r1");
  // Cancelling after a failure must win over it. finish_cancelled clears the failed stage, the
  // error code and the suggested action, and replaces "boom" with the cancel message, while the
  // job id set earlier survives.
  cancelled.fail_stage("transcribe", "sidecar_crash", "boom");
  cancelled.finish_cancelled();
  auto s = cancelled.snapshot();
  EXPECT_EQ(s.outcome, "cancelled");
  EXPECT_FALSE(s.failed_stage);
  EXPECT_FALSE(s.error_code);
  EXPECT_EQ(s.error_message, "转写已取消");
  EXPECT_FALSE(s.suggested_action);
  EXPECT_EQ(s.job_id, "r1");
}

// Loading gives an empty result for a missing file as well as for an unusable one, so a caller
// cannot tell the two apart from the result alone.
TEST(TimelineRecord, LastFileReadBackOrNull) {
  TempDir dir;
  const fs::path file = dir.path() / kLastTimelineFile;
  EXPECT_FALSE(load_last_timeline(dir.path()));
  // The version number 7 and the window count must come back as they were read. A loader that
  // stamped its own version on the record would fail the comparison below.
  const std::string seven =
      R"({"schemaVersion":7,"fileId":"f","source":"local","startedAtMs":1,"outcome":"failed",)"
      R"("transcribe_timeline":[{"stage":"save","startedAtMs":1,"errorCode":"save_failed"}],"windowCount":3})";
  testing::write_file(file, seven);
  auto s = load_last_timeline(dir.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(Json(*s), Json::parse(seven));
  // The four refused texts: no "outcome"; a stage entry without "startedAtMs"; text that is not
  // JSON; and an object followed by a stray "x", which shows that trailing characters are not
  // ignored.
  for (const char* bad : {R"({"schemaVersion":1,"fileId":"f","source":"local","startedAtMs":1,"transcribe_timeline":[]})",
                          R"({"schemaVersion":1,"fileId":"f","source":"local","startedAtMs":1,"outcome":"x","transcribe_timeline":[{"stage":"s"}]})",
                          "not json", R"({"schemaVersion":1} x)"}) {
    testing::write_file(file, bad);
    EXPECT_FALSE(load_last_timeline(dir.path())) << bad;
  }
}

class ParkedJobs : public ::testing::Test {
 protected:
  // The in-flight counter is a global that other code in the test program can also change, so the
  // tests measure the difference from the value found here instead of expecting absolute numbers.
  void SetUp() override { base_ = engine::warm::TRANSCRIBE_IN_FLIGHT.load(); }
  // The slot outlives a test, so whatever is still parked under "a" or "b" is taken out here. The
  // returned job is dropped at once and its unit goes back, which keeps the next test's base value
  // right.
  void TearDown() override {
    (void)active_job::take_active_timeline("a");
    (void)active_job::take_active_timeline("b");
  }
  std::int32_t busy() const { return engine::warm::TRANSCRIBE_IN_FLIGHT.load() - base_; }
  // Builds a job that already holds one unit, so busy() rises by one on the call itself, before
  // the job is stored. The unit then moves along with the job and is given back when its last
  // holder is destroyed.
  active_job::ParkedJob job(const char* file) {
    TranscribeTimelineRecorder r(file, "local");
    r.begin_stage("transcribe");
    return {std::move(r), BusyUnit::acquire()};
  }
  TempDir dir_;
  std::int32_t base_ = 0;
};

// An update under another id reports success but must leave the file alone. The second call passes
// 5 of 5, and the file still has to equal the JSON read after the update to 2 of 9.
TEST_F(ParkedJobs, ProgressIsWrittenOnlyForTheWaitingJob) {
  active_job::store_active_timeline("a", job("fa"));
  ASSERT_TRUE(active_job::update_active_timeline_progress(dir_.path(), "a", 2, 9));
  Json j = written(dir_.path());
  EXPECT_EQ(j["windowIndex"], 2);
  EXPECT_EQ(j["windowCount"], 9);
  ASSERT_TRUE(active_job::update_active_timeline_progress(dir_.path(), "other", 5, 5));
  EXPECT_EQ(written(dir_.path()), j);
}

// There is one slot. Storing "b" drops "a" with its unit, so the count is 1 and not 2. Failing "b"
// empties the slot and gives 0, and a repeated failure for "b" still succeeds and stays at 0,
// where a double release would show -1.
TEST_F(ParkedJobs, EachJobReleasesItsUnitExactlyOnce) {
  active_job::store_active_timeline("a", job("fa"));
  active_job::store_active_timeline("b", job("fb"));
  EXPECT_EQ(busy(), 1) << "the replaced job's unit goes with it";
  EXPECT_FALSE(active_job::take_active_timeline("a"));

  // The error code in the file is worked out from this message text: no code is passed in, yet
  // "sidecar_connect" is expected below.
  ASSERT_TRUE(active_job::fail_and_persist_active_timeline(dir_.path(), "b", "无法连接本机 ASR（8741）。请确认侧车已启动。"));
  EXPECT_EQ(busy(), 0);
  Json j = written(dir_.path());
  EXPECT_EQ(j["fileId"], "fb");
  EXPECT_EQ(j["errorCode"], "sidecar_connect");
  ASSERT_TRUE(active_job::fail_and_persist_active_timeline(dir_.path(), "b", "again"));
  EXPECT_EQ(busy(), 0);

  active_job::store_active_timeline("a", job("fa"));
  {
    // Taking the job moves its unit to the caller, so the count stays 1 while `taken` lives and
    // drops to 0 when the inner block ends. The block is there to make that moment visible.
    auto taken = active_job::take_active_timeline("a");
    ASSERT_TRUE(taken);
    EXPECT_EQ(busy(), 1);
  }
  EXPECT_EQ(busy(), 0);
  EXPECT_FALSE(active_job::take_active_timeline("a"));
}

// The record fails before it is parked. The later report must not overwrite that first cause, yet
// it still writes the file and empties the slot, as the last check shows.
TEST_F(ParkedJobs, FailureReportKeepsAnEarlierFailure) {
  auto j = job("fa");
  j.record.fail_stage("transcribe", "asr_inference", "first");
  active_job::store_active_timeline("a", std::move(j));
  ASSERT_TRUE(active_job::fail_and_persist_active_timeline(dir_.path(), "a", "second"));
  EXPECT_EQ(written(dir_.path())["errorMessage"], "first");
  EXPECT_FALSE(active_job::take_active_timeline("a"));
}

TEST(EngineAnswer, SegmentsParsedOrRefusedWhole) {
  // The second segment has an empty kind and a non-empty detail and becomes "placeholder". The
  // third also ends up without text, because 7 is not a string, but its kind is "speech". Its
  // confidence of the wrong type and its empty detail are dropped without refusing the segment.
  Json ok = Json::parse(R"([{"start_sec":1,"end_sec":2.5,"text":"a","confidence":0.4,"low_confidence":true,"kind":"speech"},
                            {"start_sec":0,"end_sec":1,"detail":"funasr_whole_track_fallback","kind":""},
                            {"start_sec":3,"end_sec":4,"text":7,"confidence":"high","detail":""}])");
  auto parsed = engine_answer::parse_transcribe_segments_from_json(ok);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].confidence, 0.4);
  EXPECT_TRUE((*parsed)[0].low_confidence);
  EXPECT_EQ((*parsed)[1].kind, "placeholder");
  EXPECT_EQ((*parsed)[2].kind, "speech");
  EXPECT_EQ((*parsed)[2].text, "");
  EXPECT_FALSE((*parsed)[2].confidence);
  EXPECT_FALSE((*parsed)[2].detail);
  EXPECT_EQ((*parsed)[2].idx, 2);
  EXPECT_EQ((*parsed)[2].text_stage, "auto_transcribe");
  EXPECT_NE((*parsed)[0].uid, (*parsed)[1].uid);

  // Times are strict where the other fields are lenient: one start given as a string refuses the
  // whole list, including the good segment before it. The error names the zero-based index and the
  // field.
  auto bad = engine_answer::parse_transcribe_segments_from_json(
      Json::parse(R"([{"start_sec":0,"end_sec":1},{"start_sec":"1","end_sec":2}])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "segment 1 start_sec");
  EXPECT_EQ(engine_answer::parse_transcribe_segments_from_json(Json::parse(R"([{"start_sec":0}])")).error(),
            "segment 0 end_sec");
}

TEST(EngineAnswer, WarningsMergedInTheirOrder) {
  // The notice comes first, then the truncation warning from the flag, then the two lists with
  // repeats removed. "word_pauses" adds no entry here, where the first list already has a
  // segmentation_mode.
  auto merged = engine_answer::merge_transcribe_warnings({"A", "segmentation_mode:x"}, {"A", "B", "B"}, true,
                                                         std::string("N"), std::string("word_pauses"));
  EXPECT_EQ(merged, (std::vector<std::string>{"N", "hotwords_truncated_12k", "A", "segmentation_mode:x", "B"}));
  // The second list already carries the truncation warning, so the flag adds no copy at the front
  // and the warning stays in its list's place, after the segmentation mode.
  EXPECT_EQ(engine_answer::merge_transcribe_warnings({"W"}, {"hotwords_truncated_12k"}, true, std::nullopt,
                                                     std::string("transcribe_windowed")),
            (std::vector<std::string>{"W", "segmentation_mode:transcribe_windowed", "hotwords_truncated_12k"}));
}

// The limit itself, 1800 seconds, gives no notice, and neither does an unknown duration. The text
// must not mention particular hardware.
TEST(EngineAnswer, LongAudioNoticeAboveHalfAnHour) {
  EXPECT_FALSE(engine_answer::long_audio_notice(1800.0));
  EXPECT_FALSE(engine_answer::long_audio_notice(std::nullopt));
  auto notice = engine_answer::long_audio_notice(1800.5);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->find("MPS"), std::string::npos);
  EXPECT_EQ(notice->find("Apple"), std::string::npos);
}

TEST(EngineAnswer, WindowedWarningSetsTheWindowCount) {
  // The number must fill the rest of the warning and fit 32 unsigned bits. A leading plus is
  // accepted, while a minus, an empty number, a trailing letter and 4294967296, one above the
  // maximum, give no count.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"transcribe_windowed:windows=4", 4u}, {"transcribe_windowed:windows=+7", 7u},
      {"transcribe_windowed:windows=-4", std::nullopt}, {"transcribe_windowed:windows=", std::nullopt},
      {"transcribe_windowed:windows=4x", std::nullopt}, {"transcribe_windowed:windows=4294967296", std::nullopt},
      {"transcribe_windowed:windows=4294967295", 4294967295u}};
  for (const auto& [w, n] : cases) EXPECT_EQ(engine_answer::windowed_count(w), n) << w;

  TranscribeTimelineRecorder record("f", "local");
  record.begin_stage("transcribe");
  record.begin_stage("parse");
  record.finish_success({});
  engine_answer::apply_windowed_warning(record, {"transcribe_windowed:windows=-4"});
  EXPECT_FALSE(record.snapshot().window_count);
  TranscribeTimelineRecorder windowed("f", "local");
  windowed.begin_stage("transcribe");
  windowed.begin_stage("save");
  // Of two window warnings the later one counts, giving 4 and not 2 or 6. "save" is still open and
  // so unlisted, which makes the closed "transcribe" the last entry and the one that receives the
  // segment total.
  engine_answer::apply_windowed_warning(windowed, {"transcribe_windowed:windows=2", "transcribe_windowed:windows=4"});
  auto s = windowed.snapshot();
  EXPECT_EQ(s.window_count, 4u);
  EXPECT_EQ(s.entries.back().segment_total, 4u);
}

}  // namespace
}  // namespace kerno::transcription
