// The answer of "file_save_segments" through the real executable: which rows the file holds
// otherwise than they were sent, so a page knows when it must read the list back.
#include <gtest/gtest.h>

#include <string>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// A segment as "load_file" answers it, with `extra` fields added.
std::string row(const std::string& uid, int idx, double start, double end, const std::string& extra = "",
                const std::string& stage = "manual_transcribe") {
  std::string out = "{";
  if (!uid.empty()) out += R"("uid":")" + uid + R"(",)";
  out += R"("idx":)" + std::to_string(idx) + R"(,"start_sec":)" + std::to_string(start) + R"(,"end_sec":)" +
         std::to_string(end) +
         R"(,"text":"第)" + std::to_string(idx) + R"(句","confidence":null,"low_confidence":false,"detail":null,)"
         R"("kind":"speech","text_stage":")" + stage + R"(","frozen":false)" + extra + "}";
  return out;
}

TEST(SaveAnswer, NamesTheRowsStoredOtherwiseThanSent) {
  TempDir home;
  ASSERT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  const fs::path root = data_root_for(home.path());
  write_silent_wav(root / "projects/p/f.wav", 10);
  exec_on(root / "kerno.sqlite3",
          "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
          "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
          "VALUES ('f', 'p', 'f.wav', 'paired', 'projects/p/f.wav', 1, 1);");

  struct Case {
    const char* name;
    std::string before;  // SQL run first, as another writer
    std::string segments;
    std::string answer;
  };
  const Case cases[] = {
      {"stored as sent", "", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[]})"},
      {"a row another writer added is gone again", "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) "
                                                   "VALUES ('f', 'x', 7, 3, 4, '别处写入');",
       "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "]", R"({"storedCount":2,"changedRows":[]})"},
      {"a new segment gets a uid", "", "[" + row("a", 0, 0, 1) + "," + row("", 1, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[1]})"},
      {"an end past the media is clamped", "", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 9, 12) + "]",
       R"({"storedCount":2,"changedRows":[1]})"},
      {"a blank stage and a spaced note are stored settled", "",
       "[" + row("a", 0, 0, 1, "", "") + "," + row("b", 1, 1, 2, R"(,"annotation":" 注 ")") + "]",
       R"({"storedCount":2,"changedRows":[0,1]})"},
      {"a whole-track span is left out", "",
       "[" + row("a", 0, 0, 1) + R"(,{"uid":"w","idx":1,"start_sec":0,"end_sec":10,"text":"整段"},)" +
           row("b", 2, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[1,2]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) exec_on(root / "kerno.sqlite3", c.before);
    auto r = invoke(home.path(), "file_save_segments", R"({"fileId":"f","segments":)" + c.segments + "}");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, c.answer + "\n");
  }
}

}  // namespace
}  // namespace kerno::testing
