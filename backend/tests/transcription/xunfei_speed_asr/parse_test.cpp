// The lattice of a finished iFlytek task: sentence texts from the first candidates, times
// from begin/bg, end/ed or the inner st fallback, and the two refusals.
#include <gtest/gtest.h>

#include "transcription/providers/xunfei_speed_asr/parse.hpp"
#include "transcription/xunfei_fixture.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::parse {
namespace {

// Each text becomes its own ws entry with a single cw candidate, all under one rt entry, so {" ",
// ""} makes one sentence of two words, not two sentences.
Json words(std::vector<std::string> texts) {
  Json ws = Json::array();
  for (const auto& t : texts) ws.push_back(Json{{"cw", Json::array({Json{{"w", t}}})}});
  return Json{{"rt", Json::array({Json{{"ws", ws}}})}};
}

// The times stay on the outer object, while st_extra is merged into st beside rt. That lets a case
// put bg/ed outside, inside or in both places and see which one the parser takes.
Json sentence(Json times, std::vector<std::string> texts, Json st_extra = Json::object()) {
  Json st = words(std::move(texts));
  for (auto& [k, v] : st_extra.items()) st[k] = v;
  times["json_1best"] = Json{{"st", st}};
  return times;
}

Json answer_with(const Json& lattice) { return Json{{"data", {{"result", {{"lattice", lattice}}}}}}; }

// Reads the times back from the finished segments, in segment order, so a skipped sentence shows
// up as a missing pair.
std::vector<std::pair<double, double>> spans(const LatticeParse& p) {
  std::vector<std::pair<double, double>> out;
  for (const auto& s : p.segments) out.emplace_back(s["start_sec"].get<double>(), s["end_sec"].get<double>());
  return out;
}

TEST(XunfeiLattice, SentenceWithCandidatesAndFullStop) {
  const auto parsed = parse_lattice_result(answer_with(testing::sample_lattice())).value();
  ASSERT_EQ(parsed.segments.size(), 2u);
  EXPECT_EQ(parsed.segments[0].dump(),
            R"({"confidence":null,"end_sec":3.4,"kind":"speech","low_confidence":false,"start_sec":1.2,"text":"你好，"})");
  EXPECT_EQ(parsed.full_text, "你好，再见。");
  EXPECT_EQ(parsed.duration_sec, 5.25);
}

TEST(XunfeiLattice, Times) {
  struct Case {
    const char* name;
    Json sentence;
    double start, end;
  };
  // Inputs are milliseconds and results seconds: "250" gives 0.25 and 750.5 gives 0.7505. An end
  // before its begin is raised to the start, so 5000/4000 gives 5.0 for both. A begin that is
  // present but null still hides the outer bg, so 300 is ignored and the inner "900" gives 0.9;
  // with no end found, the end is 0.9 too.
  const Case cases[] = {
      {"end before begin", sentence(Json{{"begin", 5000}, {"end", 4000}}, {"a"}), 5.0, 5.0},
      {"bg and ed", sentence(Json{{"bg", "250"}, {"ed", 750.5}}, {"a"}), 0.25, 0.7505},
      {"inner st fallback", sentence(Json::object(), {"a"}, Json{{"bg", "800"}, {"ed", 1800}}), 0.8, 1.8},
      {"null begin skips bg", sentence(Json{{"begin", nullptr}, {"bg", 300}}, {"a"}, Json{{"bg", "900"}}), 0.9, 0.9},
      {"unparsable begin falls back", sentence(Json{{"begin", "soon"}}, {"a"}, Json{{"bg", 100}, {"ed", 200}}), 0.1,
       0.2},
      {"unparsable fallback start is 0", sentence(Json{{"end", 40}}, {"a"}, Json{{"bg", "x"}}), 0.0, 0.04},
      {"no end at all ends at start", sentence(Json{{"begin", 700}}, {"a"}), 0.7, 0.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_lattice_result(answer_with(Json::array({c.sentence}))).value();
    EXPECT_EQ(spans(parsed), (std::vector<std::pair<double, double>>{{c.start, c.end}}));
  }
}

TEST(XunfeiLattice, BlankSentencesAreSkippedAndTextsConcatenated) {
  // The second sentence joins to blank text and the third has no json_1best. Both drop out without
  // an error, and the bad begin "x" does no harm. The last sentence keeps its own times, 40 and 50
  // ms, rather than closing the gap.
  const Json lattice = Json::array({sentence(Json{{"begin", 0}, {"end", 10}}, {"A"}),
                                    sentence(Json{{"begin", "x"}, {"end", 20}}, {" ", ""}),
                                    Json{{"begin", 30}},
                                    sentence(Json{{"begin", 40}, {"end", 50}}, {"B"})});
  const auto parsed = parse_lattice_result(answer_with(lattice)).value();
  EXPECT_EQ(parsed.full_text, "AB");
  EXPECT_EQ(spans(parsed), (std::vector<std::pair<double, double>>{{0.0, 0.01}, {0.04, 0.05}}));
}

TEST(XunfeiLattice, WhereTheLatticeIsAndRefusals) {
  // A lattice directly under data is accepted when there is no result object. The two refusals
  // differ: kMissingLattice means the key was found in neither place, kNoSegments that something
  // was there but gave no usable sentence, such as an object or only blanks.
  const Json one = Json::array({sentence(Json{{"begin", 0}, {"end", 10}}, {"A"})});
  EXPECT_EQ(parse_lattice_result(Json{{"data", {{"lattice", one}}}}).value().full_text, "A");
  EXPECT_EQ(parse_lattice_result(Json{{"data", {{"task_status", 4}}}}).error(), kMissingLattice);
  EXPECT_EQ(parse_lattice_result(answer_with(Json{{"a", 1}})).error(), kNoSegments);
  EXPECT_EQ(parse_lattice_result(answer_with(Json::array({sentence(Json::object(), {"  "})}))).error(), kNoSegments);
  // The nested place wins even when it is not an array.
  EXPECT_EQ(parse_lattice_result(Json{{"data", {{"result", {{"lattice", nullptr}}}, {"lattice", one}}}}).error(),
            kNoSegments);
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr::parse
