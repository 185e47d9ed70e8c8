// The draft commands through `kerno --invoke`: a draft written by one process is found by the next
// (as a page served on another port finds it), until it is cleared.
#include <gtest/gtest.h>

#include "support/invoke_fixture.hpp"

namespace kerno::testing {
namespace {

TEST(UnsavedDraftWire, ADraftOutlivesTheProcessThatWroteItUntilCleared) {
  InvokeHome h;
  const std::string file_id = "0b8f5a52-6c1e-4f3a-9d2b-2f0c7e4d1a01";
  const Json draft = {{"fileId", file_id}, {"changed", Json::array({Json{{"uid", "u1"}, {"text", "未存的字"}}})},
                      {"order", nullptr}, {"writtenAtMs", 5}};
  EXPECT_EQ(h.ok("unsaved_draft_write", {{"fileId", file_id}, {"draft", draft}}), Json(nullptr));
  EXPECT_EQ(h.ok("unsaved_draft_read", {{"fileId", file_id}}), draft);
  EXPECT_EQ(h.ok("unsaved_draft_latest", Json::object()), draft);
  EXPECT_EQ(h.refusal_text("unsaved_draft_read", {{"fileId", "../kerno.sqlite3"}}), "无效的文件 ID");
  EXPECT_EQ(h.ok("unsaved_draft_clear", {{"fileId", file_id}}), Json(nullptr));
  EXPECT_EQ(h.ok("unsaved_draft_read", {{"fileId", file_id}}), Json(nullptr));
  EXPECT_EQ(h.ok("unsaved_draft_latest", Json::object()), Json(nullptr));
}

}  // namespace
}  // namespace kerno::testing
