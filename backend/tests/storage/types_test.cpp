// The six records on the wire: key order, omissions, nulls, and reading segments back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "storage/segment_uid.hpp"
#include "storage/types.hpp"
#include "utils/json_wire_parse.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::types {
namespace {

// Comparing dumped text, not Json values, makes key order, number spelling and null versus absent
// part of each expectation.
std::string wire(const auto& record) {
  Json j = record;
  return j.dump();
}

// Each variant is a copy of a smaller record with a few fields changed, so a difference between
// two expected strings comes from those fields alone.
TEST(Records, KeyOrderAndOmissions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  FileSummary file{"f", "a.wav", "paired", 5, 12.5, 3, 1, 1, 1, std::nullopt, true};
  ProjectDetail bare{"p", "P", {}, 1, 2, {}, {}, {}, {}, {}};
  ProjectDetail with_meta = bare;
  // An empty string still counts as set: the key is written as "", while the bare project leaves
  // narrator out altogether.
  with_meta.narrator = "";
  with_meta.transcriber = "T";
  with_meta.files = {file};
  SegmentDto minimal;
  minimal.idx = 2;
  // JSON has no spelling for NaN, so the expected text holds null for this plain number.
  minimal.start_sec = nan;
  minimal.end_sec = 1.5;
  minimal.text = "x";
  // The copy is taken once minimal is filled in, so idx 2, end_sec 1.5 and the text "x" carry
  // over. The NaN start carries over too and has to be replaced below.
  SegmentDto full = minimal;
  full.uid = "u";
  // A whole number stored in a floating-point field is written with its fraction, as 0.0.
  full.start_sec = 0;
  // Infinity also goes out as null. The null confidence of the full segment comes from this value,
  // that of the minimal one from a field left unset.
  full.confidence = inf;
  full.detail = " ";
  full.kind = "speech";
  full.text_stage = "finalized";
  full.finalize_via = "mark_only";
  // Unset fields are written in two ways. uid, confidence, detail and kind appear as null, while
  // finalize_via and annotation lose their key. An empty annotation is set, so its key stays.
  full.annotation = "";
  full.frozen = true;
  FileDetail text_doc{"f", "p", "n.txt", "text", std::nullopt, std::nullopt, {minimal}, 1, 2};

  // The expected text is a std::string because the text document's case is joined together around
  // wire(minimal) at run time.
  struct Case {
    const char* title;
    std::string got;
    std::string expected;
  };
  // The edit-log detail is a string that happens to hold JSON, so its quotes must come out escaped
  // instead of turning into a nested object.
  const Case cases[] = {
      {"project summary", wire(ProjectSummary{"p", "P", 0, 9}),
       R"({"id":"p","name":"P","file_count":0,"updated_at_ms":9})"},
      {"project without metadata", wire(bare), R"({"id":"p","name":"P","files":[],"created_at_ms":1,"updated_at_ms":2})"},
      {"project with an empty narrator", wire(with_meta),
       R"({"id":"p","name":"P","files":[{"id":"f","name":"a.wav","file_type":"paired","updated_at_ms":5,)"
       R"("duration_sec":12.5,"segment_count":3,"draft_count":1,"first_proof_count":1,"finalized_count":1,)"
       R"("import_source_size":null,"media_missing":true}],"created_at_ms":1,"updated_at_ms":2,"narrator":"",)"
       R"("transcriber":"T"})"},
      {"segment with its absent fields", wire(minimal),
       R"({"uid":null,"idx":2,"start_sec":null,"end_sec":1.5,"text":"x","confidence":null,"low_confidence":false,)"
       R"("detail":null,"kind":null,"text_stage":"auto_transcribe","frozen":false})"},
      {"segment with every field", wire(full),
       R"({"uid":"u","idx":2,"start_sec":0.0,"end_sec":1.5,"text":"x","confidence":null,"low_confidence":false,)"
       R"("detail":" ","kind":"speech","text_stage":"finalized","finalize_via":"mark_only","annotation":"",)"
       R"("frozen":true})"},
      {"text document", wire(text_doc),
       R"({"id":"f","project_id":"p","name":"n.txt","file_type":"text","audio_path":null,"duration_sec":null,)"
       R"("segments":[)" + wire(minimal) + R"(],"created_at_ms":1,"updated_at_ms":2})"},
      {"edit-log entry", wire(EditLogEntryDto{7, "p", 3, "save_segments", R"({"a":1})", true}),
       R"({"id":7,"project_id":"p","at_ms":3,"kind":"save_segments","detail":"{\"a\":1}","has_snapshot":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.title;
}

TEST(Records, SegmentReadsWithDefaultsAndRoundTrips) {
  // The unknown key "extra" is ignored, and the integer 0 is accepted where a floating-point start
  // is expected.
  auto minimal = SegmentDto::from_json(Json::parse(R"({"idx":0,"start_sec":0,"end_sec":1.5,"text":"a","extra":[1]})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->uid);
  EXPECT_FALSE(minimal->low_confidence);
  EXPECT_FALSE(minimal->frozen);
  // This is the same stage that a default-constructed segment writes, so reading an absent stage
  // and writing an untouched one agree.
  EXPECT_EQ(minimal->text_stage, "auto_transcribe");
  EXPECT_EQ(minimal->end_sec, 1.5);

  // For the optional fields null means the same as absent. A negative index and an empty text are
  // accepted as they are.
  auto nulls = SegmentDto::from_json(Json::parse(
      R"({"uid":null,"idx":-3,"start_sec":1,"end_sec":2,"text":"","confidence":null,"detail":null,"kind":null,)"
      R"("finalize_via":null,"annotation":null})"));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->idx, -3);
  EXPECT_FALSE(nulls->annotation);

  // The values follow the declaration order of the fields, and flags and stage differ from their
  // defaults, so a field dropped on the way shows up in the comparison.
  SegmentDto full{"u", 4, 0.25, 2, "t", 0.5, true, "d", "speech", "first_proof", "confirm_edit", "note", true};
  Json j = full;
  auto back = SegmentDto::from_json(j);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(wire(*back), j.dump());
}

struct Case {
  const char* json;
  const char* error;
};

// These cases also fix which error is reported first. With only text given, idx is named before
// the other missing fields. With {"text":1} the wrong type wins, although idx is missing as well.
// 3000000000 is refused because an i32 ends at 2147483647.
TEST(Records, SegmentReadFailures) {
  const Case cases[] = {
      {R"({"idx":0,"start_sec":0,"end_sec":1})", "missing field `text`"},
      {R"({"text":"a"})", "missing field `idx`"},
      {R"({"idx":3000000000,"start_sec":0,"end_sec":1,"text":"a"})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"idx":1.5,"start_sec":0,"end_sec":1,"text":"a"})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"idx":0,"start_sec":"0","end_sec":1,"text":"a"})", "invalid type: string \"0\", expected f64"},
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":null})", "invalid type: null, expected a string"},
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","text_stage":null})", "invalid type: null, expected a string"},
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","frozen":null})", "invalid type: null, expected a boolean"},
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","uid":5})", "invalid type: integer `5`, expected a string"},
      {R"({"text":1})", "invalid type: integer `1`, expected a string"},
      {R"("segment")", "invalid type: string \"segment\", expected struct SegmentDto"},
  };
  for (const auto& c : cases) {
    auto r = SegmentDto::from_json(Json::parse(c.json));
    // The assertion has to come first, since error() is only meaningful on a failed result.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// A key that is unknown but given once is ignored, yet the same key given twice is refused. An idx
// given three times still yields a single error.
TEST(Records, SegmentKeyGivenTwiceIsRefused) {
  const Case cases[] = {
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"idx":0,"start_sec":0,"idx":1,"end_sec":1,"text":"a","idx":2})", "duplicate field `idx`"},
      {R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","extra":1,"extra":2})", "duplicate field `extra`"},
  };
  for (const auto& c : cases) {
    auto r = SegmentDto::from_json(utils::json_wire_parse::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // Repeats inside a nested value belong to that value only.
  Json nested = utils::json_wire_parse::parse(R"({"idx":0,"start_sec":0,"end_sec":1,"text":"a","x":{"k":1,"k":2}})");
  // The segment is accepted because its own keys are unique; the repeated "k" is still found when
  // the nested value is asked directly.
  EXPECT_TRUE(SegmentDto::from_json(nested));
  EXPECT_EQ(utils::json_wire_parse::repeated_key(nested["x"]), "k");
}

TEST(Records, SegmentUidOrNew) {
  EXPECT_EQ(segment_uid::segment_uid_or_new(" u-1 \n"), "u-1");
  // An absent uid and one of nothing but whitespace are treated alike: both get a fresh uid.
  for (std::optional<std::string_view> blank : {std::optional<std::string_view>(), std::optional<std::string_view>(" \t")}) {
    std::string a = segment_uid::segment_uid_or_new(blank);
    EXPECT_TRUE(kerno::utils::uuid::is_canonical(a)) << a;
    // A second call with the same blank input must give another uid, so a fixed fallback value
    // would fail here.
    EXPECT_NE(a, segment_uid::segment_uid_or_new(blank));
  }
}

}  // namespace
}  // namespace kerno::storage::types
