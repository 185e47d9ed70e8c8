// `kerno --serve` against a hostile page and a hostile local process: no token cookie,
// same-origin JSON calls only, exact byte ranges, bounded JSON, paths that stay in scope,
// bodies refused before they are read, and a request with the token answered while slow
// connections hang on. Also: answers are never compressed on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The last byte has index 64043. The literal ranges in the range test are built around this size
// and must change with it.
constexpr std::size_t kToneSize = 64044;

// Bytes that differ from their neighbours, so a shifted slice cannot pass for the right one.
std::string distinct_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Neighbours differ by 7 or 8, but i * 7 alone would repeat every 256 bytes. The i / 251 term
  // breaks that: byte 0 is 0, while byte 256 is (1792 + 1) % 256 = 1, so a slice shifted by 256
  // shows too.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return out;
}

// The brackets balance, so a depth of 2 gives "[[]]": valid JSON whose depth is the one thing
// unusual about it.
std::string deep_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Bounds both directions, so that a peer which neither reads nor answers makes send and recv fail
// after the given time and cannot block the test for good.
void time_out_socket(const LoopbackSocket& socket, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Sends up to `size` bytes of body in 1 MiB pieces; stops when the server closes or stops reading.
void send_body(const LoopbackSocket& socket, std::uint64_t size) {
  const std::string piece(1 << 20, 'x');
  for (std::uint64_t sent = 0; sent < size;) {
    // The minimum is taken in 64 bits before narrowing, so the cast holds at most one piece, 1
    // MiB.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - sent));
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process. A short write is fine, because the loop counts what was really
    // sent.
    const ssize_t written = ::send(socket.fd(), piece.data(), n, MSG_NOSIGNAL);
    // Being cut off is an expected end, not a failure: this covers a closed connection as well as
    // a send that ran into the socket's timeout.
    if (written <= 0) return;
    sent += static_cast<std::uint64_t>(written);
  }
}

int status_of(const std::string& answer) {
  // "HTTP/1.1 " is 9 characters long, so the status sits at positions 9 to 11 and 12 characters
  // are needed: "HTTP/1.1 405 ..." gives 405. Anything else, an empty answer included, gives 0,
  // which no case expects.
  return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
}

// One server process and one data root serve the whole suite, so what a test leaves behind is seen
// by the next. Two tests count on the project list holding just the project inserted here, so a
// test that adds a project must remove it again.
class ServeHardening : public ::testing::Test {
 protected:
  // The order matters: the first command creates the database, then files, preference and rows are
  // put in place, and the server starts last, so it finds them all from its first request.
  static void SetUpTestSuite() {
    home_ = new TempDir();
    root_ = data_root_for(home_->path());
    outside_ = home_->path() / "outside";
    // A first run makes the data root and its database.
    ASSERT_EQ(invoke(home_->path(), "project_list").exit_code, 0);
    write_file(tone(), distinct_bytes(kToneSize));
    write_file(root_ / "projects" / "p" / "notes.txt", "第一行\n第二行\n");
    // The contents are markers: an answer that leaks one of these files can be recognised by its
    // body, whatever its status.
    for (const char* stored : {"secrets/key.wav", "logs/trace.wav", "prefs/pref.wav"}) write_file(root_ / stored, "SECRET");
    write_file(outside_ / "shadow.wav", "SHADOW");
    write_file(media_base() / "projects" / "m" / "a.wav", "MEDIA");
    // Names the folder outside the data root that is to be served as media. A later test checks
    // that refused commands leave this file as it is.
    write_file(root_ / "prefs" / "media_base_dir.txt", media_base().string());
    // The rows make the three private files recorded audio of a project. A refusal then has to
    // come from the folder they lie in, not from their being unknown to the database.
    exec_on(root_ / "kerno.sqlite3",
            "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
            "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES "
            "('s', 'p', 'S', 'paired', '" + (root_ / "secrets/key.wav").string() + "', 1, 1),"
            "('l', 'p', 'L', 'paired', '" + (root_ / "logs/trace.wav").string() + "', 1, 1),"
            "('f', 'p', 'F', 'paired', '" + (root_ / "prefs/pref.wav").string() + "', 1, 1);");
    server_ = new KernoServe(home_->path(), Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}});
    ASSERT_NE(server_->port(), 0);
  }

  static void TearDownTestSuite() {
    // The server goes before the directory that its data root lies in. Deleting a null pointer
    // does nothing, so a setup that stopped halfway is cleaned up too.
    delete server_;
    delete home_;
  }

  static fs::path tone() { return root_ / "projects" / "p" / "tone.wav"; }
  static fs::path media_base() { return home_->path() / "media"; }
  static int port() { return server_->port(); }
  static std::string own_origin() { return "http://127.0.0.1:" + std::to_string(port()); }
  // The suffix is added after the path has been encoded and is sent as written. Passing "%00.txt"
  // therefore reaches the server as an encoded NUL; inside the path its percent sign would itself
  // be encoded.
  static std::string asset_url(const fs::path& path, std::string_view suffix = "") {
    return "/asset/" + percent_encode(path.string()) + std::string(suffix) + "?token=" + server_->token();
  }

  static httplib::Client client() {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(20, 0);
    return c;
  }

  // Gives back JSON whatever happens: a made-up failure when no answer came, and a discarded
  // value, not an exception, when the body does not parse. The HTTP status is not looked at. Since
  // a lost answer also reads as ok = false, tests that expect a refusal must check the error text
  // as well.
  static json call(const json& request) {
    auto res = client().Post("/ipc", {{"x-kerno-token", server_->token()}}, request.dump(), "application/json");
    if (!res) return {{"ok", false}, {"error", "no answer"}};
    return json::parse(res->body, nullptr, false);
  }

  // Pointers, because the directory and the server can only be made once the suite starts, not
  // during static initialisation.
  static inline TempDir* home_ = nullptr;
  static inline KernoServe* server_ = nullptr;
  static inline fs::path root_;
  static inline fs::path outside_;
};

TEST_F(ServeHardening, OnlySameOriginJsonCallsWithTheTokenHeaderReachTheBridge) {
  const std::string token = server_->token();
  // Nothing needs to listen on this port; it appears only as text in the Origin header.
  const std::string other_port = "http://127.0.0.1:" + std::to_string(port() + 1);
  // The refused calls ask for something that leaves a trace. If one ran in spite of its 403, a
  // project named "pwned" would show up in the list read at the end.
  const std::string create = R"({"cmd":"create_empty_project","args":{"name":"pwned"}})";
  const std::string version = R"({"cmd":"app_version"})";
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string content_type;
    int status;
  };
  // Apart from the cookie case, each refused call carries the right token in its header, so the
  // 403 must come from the Origin, Host or body type under test.
  const Case cases[] = {
      {"the page opened with its token", "GET", "/?token=" + token, {}, "", "", 200},
      {"the page reloaded without a token", "GET", "/", {}, "", "", 200},
      {"the page with a wrong token", "GET", "/?token=wrong", {}, "", "", 403},
      {"the token as a cookie only", "POST", "/ipc", {{"Cookie", "kerno_token=" + token}}, create, "application/json", 403},
      {"a call from another port of 127.0.0.1", "POST", "/ipc", {{"x-kerno-token", token}, {"Origin", other_port}}, create,
       "application/json", 403},
      {"a call from an opaque origin", "POST", "/ipc", {{"x-kerno-token", token}, {"Origin", "null"}}, create,
       "application/json", 403},
      {"a rebound host name", "POST", "/ipc", {{"x-kerno-token", token}, {"Host", "evil.example:" + std::to_string(port())}},
       create, "application/json", 403},
      {"another port in Host", "POST", "/ipc", {{"x-kerno-token", token}, {"Host", "127.0.0.1:1"}}, create,
       "application/json", 403},
      {"a text/plain no-cors post", "POST", "/ipc", {{"x-kerno-token", token}}, create, "text/plain", 403},
      {"a form post", "POST", "/ipc", {{"x-kerno-token", token}}, create, "application/x-www-form-urlencoded", 403},
      {"a multipart post", "POST", "/ipc", {{"x-kerno-token", token}}, create, "multipart/form-data; boundary=x", 403},
      {"the event stream from another port", "GET", "/events?token=" + token, {{"Origin", other_port}}, "", "", 403},
      {"media from another port", "GET", asset_url(tone()), {{"Origin", other_port}}, "", "", 403},
      {"media without a token", "GET", "/asset/" + percent_encode(tone().string()), {}, "", "", 403},
      {"a same-origin call", "POST", "/ipc", {{"x-kerno-token", token}, {"Origin", own_origin()}}, version,
       "application/json; charset=utf-8", 200},
      {"a call without Origin", "POST", "/ipc", {{"x-kerno-token", token}}, version, "application/json", 200},
      {"media with the token in its address", "GET", asset_url(tone()), {}, "", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = client();
    // A Host given by the case replaces the one the client would fill in, while the connection
    // still goes to 127.0.0.1.
    auto res = std::string_view(c.method) == "GET" ? http.Get(c.path.c_str(), c.headers)
                                                   : http.Post(c.path.c_str(), c.headers, c.body, c.content_type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_FALSE(res->has_header("Set-Cookie"));
    // The value check below reads just the first such header, so the count is what catches one
    // that is set twice.
    EXPECT_EQ(res->get_header_value_count("X-Frame-Options"), 1u);
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    // Only the page opened with its right token meets both conditions; the wrong-token page also
    // starts with "/?" but is answered with 403.
    if (c.path.starts_with("/?") && c.status == 200)
      EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
  // A refused body is never read: on a kept-alive connection it must not pass for the next request.
  auto kept = client();
  kept.set_keep_alive(true);
  auto refused = kept.Post("/ipc", {{"x-kerno-token", token}}, create, "text/plain");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // The refusal has to announce that the connection ends. If it stayed open, the unread create
  // call would lie at the front of the stream and be taken for the start of the next request.
  EXPECT_EQ(refused->get_header_value_count("Connection"), 1u);
  EXPECT_EQ(refused->get_header_value("Connection"), "close");
  // The same client is used again and has to open a new connection by itself. The exact body shows
  // that this answer belongs to the version call.
  auto next = kept.Post("/ipc", {{"x-kerno-token", token}}, version, "application/json");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, R"({"ok":true,"value":"1.0.0"})");

  auto projects = call({{"cmd", "project_list"}});
  ASSERT_TRUE(projects["ok"].get<bool>()) << projects.dump();
  for (const auto& p : projects["value"]) EXPECT_NE(p.value("name", ""), "pwned");
}

// A browser accepts every encoding; compressing a large answer costs the page far more
// than loopback saves, so every answer comes back as it is.
TEST_F(ServeHardening, AnswersAreNotCompressedForABrowserThatAcceptsCompression) {
  // The header is written out, so the offer does not depend on which compression the client
  // library was built with.
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br, zstd"},
                                    {"x-kerno-token", server_->token()}};
  auto http = client();
  auto page = http.Get("/", browser);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Content-Encoding")) << page->get_header_value("Content-Encoding");
  // Finding readable markup shows the body is plain text, which the missing header alone would not
  // prove.
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  auto projects = http.Post("/ipc", browser, R"({"cmd":"project_list"})", "application/json");
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->status, 200);
  EXPECT_FALSE(projects->has_header("Content-Encoding")) << projects->get_header_value("Content-Encoding");
  auto answer = json::parse(projects->body, nullptr, false);
  ASSERT_TRUE(answer.value("ok", false)) << projects->body;
  // The one project is the row inserted by the suite's setup.
  EXPECT_EQ(answer["value"].size(), 1u);
}

TEST_F(ServeHardening, RangedReadsAreTheBytesDdReads) {
  struct Case {
    const char* range;
    int status;
    // A 416 case leaves both at 0, and they are not used there.
    std::uint64_t skip, count;  // what dd must read for a 206
  };
  // With 64044 bytes, "bytes=-100" starts at 63944, and an end past the file is cut back, so
  // 64043-70000 yields one byte. A start of 64044 is already past the end. Only the first of
  // several ranges counts: "70000-70100,0-9" is a 416 although its second range could be served.
  const Case cases[] = {
      {"bytes=10-19", 206, 10, 10},
      {"bytes=60000-", 206, 60000, kToneSize - 60000},
      {"bytes=-100", 206, kToneSize - 100, 100},
      {"bytes=0-0", 206, 0, 1},
      {"bytes=64043-70000", 206, 64043, 1},
      {"bytes=100-199,300-399", 206, 100, 100},  // several ranges: the first one
      {"bytes=64044-", 416, 0, 0},
      {"bytes=70000-70100,0-9", 416, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto res = client().Get(asset_url(tone()).c_str(), {{"Range", c.range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
    EXPECT_LE(res->get_header_value_count("Content-Range"), 1u);
    if (c.status == 416) {
      EXPECT_EQ(res->get_header_value("Content-Range"), fmt::format("bytes */{}", kToneSize));
      continue;
    }
    // The two iflags make skip and count mean bytes; without them they would be blocks of 65536. A
    // block is larger than the file, so one read can cover any of the ranges.
    auto dd = run_process({"/bin/dd", "if=" + tone().string(), "bs=65536", "iflag=skip_bytes,count_bytes",
                           fmt::format("skip={}", c.skip), fmt::format("count={}", c.count), "status=none"});
    ASSERT_EQ(dd.exit_code, 0) << dd.err;
    // Checks the yardstick first: if dd read too little, an equally short answer would otherwise
    // pass.
    ASSERT_EQ(dd.out.size(), c.count);
    EXPECT_EQ(res->body, dd.out);
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.count));
    // The end of a Content-Range is inclusive, hence the minus one: skip 10 and count 10 give
    // "bytes 10-19/64044".
    EXPECT_EQ(res->get_header_value("Content-Range"),
              fmt::format("bytes {}-{}/{}", c.skip, c.skip + c.count - 1, kToneSize));
  }
  auto whole = client().Get(asset_url(tone()).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, read_file(tone()));
}

TEST_F(ServeHardening, DeepJsonIsRefusedWithoutACrash) {
  const std::string deep = deep_array(100000);
  struct Case {
    const char* name;
    std::string body;
  };
  // The second case hides the depth inside a well-formed call. The third is wrong already at its
  // second brace, yet the error must still speak of nesting, so depth has to be judged ahead of
  // the grammar.
  const Case cases[] = {
      {"a deep body", deep},
      {"deep arguments", R"({"cmd":"app_version","args":{"x":)" + deep + "}}"},
      {"a deep unterminated body", std::string(100000, '{')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client().Post("/ipc", {{"x-kerno-token", server_->token()}}, c.body, "application/json");
    // A server brought down by the input shows up here as a missing answer, not as a wrong status.
    ASSERT_TRUE(res) << "the bridge did not answer";
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find("JSON nesting deeper than"), std::string::npos) << res->body.substr(0, 200);
  }
  // An ordinary call afterwards shows that the shared server is still running.
  EXPECT_EQ(call({{"cmd", "app_version"}})["value"], "1.0.0");

  // The same through the command line.
  auto r = invoke(home_->path(), "app_version", deep_array(60000));
  EXPECT_EQ(r.exit_code, 2) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find("JSON nesting deeper than"), std::string::npos) << r.err.substr(0, 300);
  // Three levels are fine, and an argument the command has no use for is no error, so the refusal
  // above is due to depth alone.
  auto fine = invoke(home_->path(), "app_version", R"({"x":[[[1]]]})");
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
}

TEST_F(ServeHardening, ADeepEngineAnswerIsRefusedWithoutACrash) {
  httplib::Server engine;
  // Here this test plays the engine, on a fixed port, so it cannot run beside a real engine or a
  // second copy of itself.
  testing::listen_like_the_engine(engine);
  const std::string deep = deep_array(100000);
  // The handler refers to the local string, which is sound because the serving thread is joined
  // before this function returns.
  engine.Get("/health", [&](const httplib::Request&, httplib::Response& res) { res.set_content(deep, "application/json"); });
  // Binding happens before the thread starts, so a port already in use fails right here with no
  // thread left to join.
  ASSERT_TRUE(engine.bind_to_port("127.0.0.1", 8741)) << "127.0.0.1:8741 is taken";
  std::thread serving([&] { engine.listen_after_bind(); });
  ASSERT_TRUE(wait_until([&] { return engine.is_running(); }, std::chrono::seconds(10)));
  auto answer = call({{"cmd", "asr_loopback_request"}, {"args", {{"path", "/health"}}}});
  // Stopping makes listen_after_bind return, which lets the join finish. Both come before the
  // checks, so the engine is gone whatever they find.
  engine.stop();
  serving.join();
  // The default is true, so an answer without an "ok" field fails the check and does not pass for
  // a refusal.
  EXPECT_EQ(answer.value("ok", true), false) << answer.dump().substr(0, 200);
  EXPECT_NE(answer.value("error", "").find("JSON nesting deeper than"), std::string::npos) << answer.dump().substr(0, 200);
  EXPECT_EQ(call({{"cmd", "app_version"}})["value"], "1.0.0");
}

TEST_F(ServeHardening, PathsStayInScope) {
  // Stored media under the data root's private folders are refused although each is allowed alone.
  for (const char* stored : {"secrets/key.wav", "logs/trace.wav", "prefs/pref.wav"}) {
    SCOPED_TRACE(stored);
    auto res = client().Get(asset_url(root_ / stored).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    // The body is checked apart from the status: a 403 that carried the file's bytes would still
    // be a leak.
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos);
  }
  // A media base whose projects folder becomes a link to somewhere else stops being served.
  fs::path projects = media_base() / "projects";
  // Shows first that the media base is really served; otherwise the 403 further down could simply
  // mean that it was never set up.
  auto before = client().Get(asset_url(projects / "m" / "a.wav").c_str());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  // The real folder has to go before a link can take its name. The path asked for next still reads
  // as lying inside the media base, and only resolving the link reveals that it leads outside. The
  // link stays for the rest of the suite, where no other test uses the media base.
  fs::remove_all(projects);
  fs::create_directory_symlink(outside_, projects);
  auto linked = client().Get(asset_url(projects / "shadow.wav").c_str());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->status, 403);
  EXPECT_EQ(linked->body.find("SHADOW"), std::string::npos);

  // A NUL byte in a path: the asset protocol and every command with a path refuse it.
  auto nul_asset = client().Get(asset_url(tone(), "%00.txt").c_str());
  ASSERT_TRUE(nul_asset);
  EXPECT_EQ(nul_asset->status, 400);
  // The NUL is added as a one-character string because appending the literal "\0" would add
  // nothing. The part before it names an existing file, so the refusal cannot come from a missing
  // one.
  const std::string notes_nul = (root_ / "projects" / "p" / "notes.txt").string() + std::string(1, '\0') + ".srt";
  const std::string tone_nul = tone().string() + std::string(1, '\0') + ".txt";
  const json commands[] = {
      {{"cmd", "create_project_from_text"}, {"args", {{"name", "n"}, {"srcPath", notes_nul}}}},
      {{"cmd", "import_text_to_project"}, {"args", {{"projectId", "p"}, {"name", "n"}, {"srcPath", notes_nul}}}},
      {{"cmd", "project_create_from_audio"}, {"args", {{"name", "n"}, {"srcPath", tone_nul}}}},
      {{"cmd", "import_audio_to_project"}, {"args", {{"projectId", "p"}, {"name", "n"}, {"srcPath", tone_nul}}}},
      {{"cmd", "check_project_import_duplicate"}, {"args", {{"projectId", "p"}, {"srcPath", notes_nul}}}},
      {{"cmd", "import_transcript_to_project"}, {"args", {{"projectId", "p"}, {"srcPath", notes_nul}}}},
      {{"cmd", "set_media_base_dir_pref"}, {"args", {{"path", outside_.string() + std::string(1, '\0') + "x"}}}},
      {{"cmd", "commit_media_base_dir_change"},
       {"args", {{"path", outside_.string() + std::string(1, '\0') + "x"}, {"relocate", false}}}},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command["cmd"].get<std::string>());
    auto answer = call(command);
    EXPECT_EQ(answer.value("ok", true), false);
    // The text sought means "NUL character". It ties the failure to the right cause, as a missing
    // answer would also have ok = false. The dump keeps UTF-8 as it is, so the search can match.
    EXPECT_NE(answer.dump().find("空字符"), std::string::npos) << answer.dump();
  }
  auto projects_now = call({{"cmd", "project_list"}});
  // Several of the commands would have created a project, and the count shows that none did so
  // before failing.
  EXPECT_EQ(projects_now["value"].size(), 1u) << projects_now.dump();
  EXPECT_EQ(read_file(root_ / "prefs" / "media_base_dir.txt"), media_base().string());
}

TEST_F(ServeHardening, ATokenRequestIsAnsweredWhileTwoHundredSlowConnectionsHang) {
  std::vector<std::unique_ptr<LoopbackSocket>> slow;
  for (int i = 0; i < 200; ++i) slow.push_back(start_slow_request(port()));
  for (const auto& s : slow) ASSERT_TRUE(s->connected());
  std::atomic<bool> done{false};
  // Sends every connection one more header line about every 300 ms but never the blank line that
  // ends a head, so none of the requests becomes complete and none falls silent.
  std::thread trickle([&] {
    while (!done.load()) {
      for (const auto& s : slow) s->send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  auto http = client();
  http.set_read_timeout(15, 0);
  auto res = http.Post("/ipc", {{"x-kerno-token", server_->token()}}, R"({"cmd":"app_version"})", "application/json");
  // Counted before the trickle stops, so it tells how many connections were open when the answer
  // came. Had the server made room by dropping some, the count would be below 200.
  std::size_t still_open = std::count_if(slow.begin(), slow.end(), [](const auto& s) { return s->open(); });
  done.store(true);
  // Joined before the fatal check below: a failing ASSERT returns at once, and destroying a thread
  // that is still joinable terminates the program.
  trickle.join();
  ASSERT_TRUE(res) << "no answer while slow connections were open";
  EXPECT_EQ(res->body, R"({"ok":true,"value":"1.0.0"})");
  EXPECT_EQ(still_open, slow.size()) << "the answer came only after slow connections were dropped";

  // A connection that never finishes its request head is dropped.
  auto silent = start_slow_request(port());
  // This connection gets no further lines after its start, and the server must close it within 40
  // seconds.
  EXPECT_TRUE(wait_until([&] { return !silent->open(); }, std::chrono::seconds(40)));
}

// Only the bridge's calls carry a body, announced and bounded: every other body is refused
// from its head, before a byte of it is read, and the server's memory stays where it was.
TEST_F(ServeHardening, BodiesAreRefusedBeforeTheyAreRead) {
  constexpr std::uint64_t kHuge = 300ull << 20;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const std::string token = "x-kerno-token: " + server_->token() + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  // The heads lack their final blank line, which the loop adds. The calls carry the right Host,
  // token and body type, so only their announced length, or the lack of one, can be what is
  // refused.
  const Case cases[] = {
      {"a post to the page", "POST / HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(kHuge) + "\r\n", 405},
      {"a put to a file of the page",
       "PUT /assets/x.js HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(kHuge) + "\r\n", 405},
      {"a get with a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(kHuge) + "\r\n", 413},
      {"a chunked get", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n", 413},
      {"a call past the limit",
       "POST /ipc HTTP/1.1\r\n" + host + token + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(kHuge) + "\r\n",
       413},
      {"a chunked call", "POST /ipc HTTP/1.1\r\n" + host + token + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
       411},
      {"a call without a length", "POST /ipc HTTP/1.1\r\n" + host + token + "Content-Type: application/json\r\n", 411},
  };
  // The peak is a high-water mark, so a body that was buffered and freed again would still show in
  // the second reading. Zero would mean that no figure could be read.
  const std::uint64_t before = peak_resident_kib(server_->pid());
  ASSERT_GT(before, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackSocket socket(port());
    ASSERT_TRUE(socket.connected());
    time_out_socket(socket, 20);
    socket.send(c.head + "\r\n");
    // The bytes are plain filler, even for the chunked cases, where they are no valid chunks; the
    // expected status must come from the head alone. Sending ends early once the server closes.
    send_body(socket, kHuge);
    const std::string answer = socket.read_answer(0);
    EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 200);
  }
  const std::uint64_t after = peak_resident_kib(server_->pid());
  // The margin is 64 MiB in KiB, well below a single 300 MiB body, so holding even one of them in
  // memory would fail here.
  EXPECT_LT(after, before + 64 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";

  // A call as large as a long transcript's save still goes through.
  const json large = {{"cmd", "app_version"}, {"args", {{"padding", std::string(8 << 20, 'p')}}}};
  EXPECT_EQ(call(large)["value"], "1.0.0");
}

// Connections that trickle a body to the public paths hold no answering capacity: each is
// refused at its head, and the page loads while they go on.
TEST_F(ServeHardening, TricklingBodiesLeaveRoomForThePage) {
  // This head is complete and announces 100000 bytes. At one byte every 300 ms the body would take
  // over eight hours, so a server that waited for it would be held for the whole test.
  const std::string head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nContent-Length: 100000\r\n\r\n";
  std::vector<std::unique_ptr<LoopbackSocket>> trickling;
  for (int i = 0; i < 80; ++i) {
    trickling.push_back(std::make_unique<LoopbackSocket>(port()));
    ASSERT_TRUE(trickling.back()->connected());
    trickling.back()->send(head);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done.load()) {
      for (const auto& s : trickling) s->send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  // The result is kept, not asserted on the spot, because the trickling thread must be joined
  // before a fatal check may return. An open socket means the server has not yet refused that
  // request.
  const bool all_refused = wait_until(
      [&] { return std::none_of(trickling.begin(), trickling.end(), [](const auto& s) { return s->open(); }); },
      std::chrono::seconds(20));
  // The page is requested while the thread is still running, whether or not the wait above
  // succeeded.
  auto page = client().Get("/");
  done.store(true);
  trickle.join();
  EXPECT_TRUE(all_refused) << "trickling bodies were still being read";
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace kerno::testing
