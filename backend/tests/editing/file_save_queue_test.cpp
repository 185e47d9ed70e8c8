// Saves of one long file started all at once through the browser bridge, as autosaves and
// explicit saves of a page pile up: none fails because another is running.
#include <gtest/gtest.h>
#include <httplib.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sends 20 whole-list saves of 5000 segments to one server from 20 threads released together, then
// reads the database directly. Every save must be answered with success and logged once, and the
// rows left must all come from a single save. That can be checked because save_body puts the round
// into each uid, so a stored row or snapshot names the save it came from.
constexpr int kSaves = 20;
constexpr int kSegments = 5000;

// Save `round`'s list: every uid new (each save replaces every row), and texts that name the round.
std::string save_body(int round) {
  json segments = json::array();
  for (int i = 0; i < kSegments; ++i)
    segments.push_back({{"uid", "r" + std::to_string(round) + "-" + std::to_string(i)},
                        {"idx", i},
                        {"start_sec", i},
                        {"end_sec", i + 1},
                        {"text", "第" + std::to_string(round) + "次保存的第" + std::to_string(i) + "段，内容与真实语段长度相近"}});
  // nlohmann::json turns a braced list of pairs whose first parts are strings into an object, so
  // this is {"cmd": …, "args": {…}}.
  return json{{"cmd", "file_save_segments"}, {"args", {{"fileId", "f"}, {"segments", segments}}}}.dump();
}

TEST(ConcurrentSaves, TwentySavesOfOneFileStartedAtOnceAllSucceedAndTheLastIsStored) {
  TempDir home;
  // Run before the database is written to directly, as the inserts below need its tables to be
  // there.
  ASSERT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  const fs::path db = data_root_for(home.path()) / "kerno.sqlite3";
  exec_on(db,
          "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
          "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
          "VALUES ('f', 'p', 'f.txt', 'text', 1, 1);");
  KernoServe server(home.path(), Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}});
  ASSERT_NE(server.port(), 0);

  std::vector<std::string> bodies;
  for (int round = 0; round < kSaves; ++round) bodies.push_back(save_body(round));
  // Sized before the threads start: each one writes only its own element and the vector never
  // grows, so no lock is needed.
  std::vector<std::string> answers(kSaves);
  // The count must equal the number of threads that arrive; with one thread fewer, the others
  // would wait forever.
  std::latch start(kSaves);
  std::vector<std::thread> saves;
  for (int round = 0; round < kSaves; ++round)
    saves.emplace_back([&, round] {
      httplib::Client http("127.0.0.1", server.port());
      // A save may have to wait for the others before it is answered, so the client must not give
      // up early.
      http.set_read_timeout(600, 0);
      http.set_write_timeout(60, 0);
      start.arrive_and_wait();
      auto res = http.Post("/ipc", {{"x-kerno-token", server.token()}}, bodies[round], "application/json");
      // A failed request leaves a text that is not JSON, so the check after the join fails and
      // prints the reason.
      answers[round] = res ? res->body : "no answer: " + httplib::to_string(res.error());
    });
  for (auto& t : saves) t.join();

  for (int round = 0; round < kSaves; ++round) {
    // With exceptions off, a text that does not parse gives a discarded value, which is not an
    // object.
    Json answer = Json::parse(answers[round], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << answers[round];
    // The revision differs from round to round, so it is taken out before the exact comparison.
    answer["value"].erase("revision");
    EXPECT_EQ(answer.dump(), R"({"ok":true,"value":{"storedCount":)" + std::to_string(kSegments) +
                                 R"(,"changedRows":[],"staleBase":false}})")
        << round;
  }
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM edit_log WHERE kind = 'save_segments'"), std::to_string(kSaves));
  // The rows are one save's list, whole: the one the last edit-log entry records.
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM segments WHERE file_id = 'f'"), std::to_string(kSegments));
  // For "r7-12", instr gives 3 and substr keeps "r7-". Rows of two saves would give something like
  // "r3-,r7-", so a comma means a mixed list.
  const std::string stored_round = query_text(db,
                                              "SELECT group_concat(DISTINCT substr(uid, 1, instr(uid, '-'))) "
                                              "FROM segments WHERE file_id = 'f'");
  ASSERT_EQ(stored_round.find(','), std::string::npos) << stored_round;
  // The threads race, so the last save need not be round 19. The newest snapshot tells which one
  // it was, and the rows must agree with it.
  const std::string last_snapshot_round = query_text(
      db,
      "SELECT substr(json_extract(segments_json, '$[0].uid'), 1, instr(json_extract(segments_json, '$[0].uid'), '-')) "
      "FROM edit_log_snapshots WHERE file_id = 'f' ORDER BY edit_log_id DESC LIMIT 1");
  EXPECT_EQ(stored_round, last_snapshot_round);
}

}  // namespace
}  // namespace kerno::testing
