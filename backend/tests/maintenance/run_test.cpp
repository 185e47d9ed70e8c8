/*
 * Runs the quality evaluation through the program's command interface, with a real speech engine
 * on port 8741 and the scripts of this checkout. The first test drives the refusals and checks
 * that they leave no report folder behind. The second runs two evaluations and follows the report
 * files from last to previous and baseline. Both need port 8741 to be free at the start.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kerno_test_paths.hpp"
#include "support/invoke_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace fs = std::filesystem;
using kerno::Json;
using namespace kerno::testing;

namespace {

// The program and the engine started by the test are given the same token.
constexpr const char* kToken = "kerno-quality-token";
constexpr const char* kRunEval = "quality_run_eval";

// No managed engine (a test starts it with this token) and this checkout's scripts.
Env quality_run_env() {
  return {{"KERNO_SKIP_BUNDLED_ASR", "1"}, {"KERNO_LOCAL_TOKEN", kToken}, {"KERNO_REPO_ROOT", KERNO_SOURCE_DIR}};
}

}  // namespace

// Each refusal shows which checks were passed on the way to it.
TEST(QualityRun, RefusesBeforeTouchingAnyReport) {
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  InvokeHome h(quality_run_env());
  EXPECT_EQ(h.refusal_text(kRunEval, {{"args", {{"hotwordsMode", "ON"}}}}), "hotwords_mode 须为 manifest、on 或 off");
  // Leaving out `args` altogether gets the mode refusal as well.
  EXPECT_EQ(h.refusal_text(kRunEval, Json::object()), "hotwords_mode 须为 manifest、on 或 off");
  EXPECT_NE(h.refusal_text(kRunEval, {{"args", {{"hotwordsMode", nullptr}}}}).find("invalid type: null, expected a string"),
            std::string::npos);
  // The blanks around the mode are accepted: this call gets past the mode check and stops at the
  // engine that is not running.
  EXPECT_EQ(h.refusal_text(kRunEval, {{"args", {{"hotwordsMode", " on "}}}}),
            "本机 ASR（127.0.0.1:8741）未就绪。请在「环境 → 本机 ASR」完成一键准备或重试内置侧车。");
  // The test's home folder has no scripts. The engine is still down, yet the script refusal is the
  // one reported, so that check comes first.
  h.env["KERNO_REPO_ROOT"] = h.home.path().string();
  EXPECT_EQ(h.refusal_text(kRunEval, {{"args", Json::object()}}),
            "评测批量运行需在开发环境中执行（依赖仓库 scripts/eval-run.py）。安装包内请使用「导入评测报告 JSON」。");
  EXPECT_FALSE(fs::exists(h.root / "quality"));
}

TEST(QualityRun, EvaluatesSpokenSamplesAndKeepsTheFirstReportAsBaseline) {
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  InvokeHome h(quality_run_env());
  // Held in a variable so the engine lives until the end of the test, across both runs.
  auto engine = start_engine({{"KERNO_LOCAL_TOKEN", kToken}});

  // The blanks around the filter are trimmed, as the report's `filterId` shows below.
  auto first = h.call(kRunEval, {{"args", {{"hotwordsMode", "manifest"}, {"filterId", " en-greeting "}}}});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  Json result = Json::parse(first.out);
  EXPECT_EQ(result["reportPath"], (h.root / "quality" / "last_eval_report.json").string());
  const Json& report = result["report"];
  EXPECT_EQ(report["schemaVersion"], "1");
  EXPECT_EQ(report["manifest"], "kerno-en-tts-v1");
  EXPECT_EQ(report["filterId"], "en-greeting");
  EXPECT_EQ(report["exitCode"], 0);
  EXPECT_GT(report["finishedAtMs"].get<std::int64_t>(), 0);
  ASSERT_EQ(report["items"].size(), 1u);
  const Json& item = report["items"][0];
  EXPECT_EQ(item["id"], "en-greeting");
  EXPECT_TRUE(item["error"].is_null()) << item;
  EXPECT_EQ(item["engine"], "kerno-asr:pocketsphinx-en-us");
  // No upper limit is checked here: a character error rate can exceed 1 when extra characters are
  // recognised. A hit rate cannot.
  EXPECT_GE(item["cerChars"].get<double>(), 0.0);
  EXPECT_LE(item["termHitRate"].get<double>(), 1.0);
  EXPECT_EQ(result["hadErrors"], false);
  EXPECT_FALSE(fs::exists(h.root / "quality" / "baseline_eval_report.json"));
  // Kept as raw text, because the second run replaces this file.
  const std::string first_stored = read_file(h.root / "quality" / "last_eval_report.json");

  // Without a filter the whole manifest of three samples runs.
  auto second = h.call(kRunEval, {{"args", {{"hotwordsMode", "off"}}}});
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(Json::parse(second.out)["report"]["items"].size(), 3u);
  // The second run finds no baseline and makes the first report one, as well as keeping it as the
  // previous report.
  EXPECT_EQ(read_file(h.root / "quality" / "baseline_eval_report.json"), first_stored);
  EXPECT_EQ(read_file(h.root / "quality" / "previous_eval_report.json"), first_stored);
  // Compared as parsed JSON, since the command's output need not be laid out like the file.
  EXPECT_EQ(Json::parse(h.call("quality_get_baseline_report", Json::object()).out), Json::parse(first_stored));
}
