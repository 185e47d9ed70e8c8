// The normalised transcript document, the audio size limit and the shared send rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include <httplib.h>

#include "fakes/fake_dashscope.hpp"
#include "support/test_support.hpp"
#include "transcription/providers/native.hpp"

namespace kerno::transcription::providers {
namespace {

using testing::TempDir;

// Checks the pieces the online providers share: building the transcript document, limiting and
// reading audio files, and sending requests with one fallback. Documents are compared as compact
// dumps, which pins key names, nulls and warnings together. File tests use temporary files, and
// the body test sends one through a real loopback server. The sending tests put a fake service
// behind a client and count its requests to tell a retry from a single attempt.
Json segment(double start, double end, const char* text) {
  return Json{{"confidence", nullptr}, {"end_sec", end}, {"kind", "speech"}, {"low_confidence", false},
              {"start_sec", start},    {"text", text}};
}

TEST(KernoValue, DocumentTable) {
  struct Case {
    const char* name;
    std::vector<Json> segments;
    std::string full_text;
    std::optional<double> duration;
    std::vector<std::string> warnings;
    std::string expected;  // compact dump
  };
  // Given segments are kept as they are. Without any, a text that is not blank becomes one segment
  // from 0 to the duration, or to 0 if that is unknown. Its text is trimmed while full_text keeps
  // its spaces, it has no kind key, and the warning about it follows the caller's own. Blank text
  // adds neither segment nor warning. NaN and infinity become null because JSON has no such
  // numbers.
  const Case cases[] = {
      {"segments kept as given", {segment(0.5, 1.5, "一")}, " 一 ", 2.0, {"w"},
       R"({"duration_sec":2.0,"engine":"e","full_text":" 一 ","schema_version":"1","segments":[{"confidence":null,"end_sec":1.5,"kind":"speech","low_confidence":false,"start_sec":0.5,"text":"一"}],"warnings":["w"]})"},
      {"text without segments spans the duration", {}, "  word ", 12.5, {"caller"},
       R"({"duration_sec":12.5,"engine":"e","full_text":"  word ","schema_version":"1","segments":[{"confidence":null,"end_sec":12.5,"low_confidence":false,"start_sec":0.0,"text":"word"}],"warnings":["caller","厂商未返回分句时间戳，已退化为单条语段。"]})"},
      {"text without segments or duration", {}, "  word ", std::nullopt, {},
       R"({"duration_sec":null,"engine":"e","full_text":"  word ","schema_version":"1","segments":[{"confidence":null,"end_sec":0.0,"low_confidence":false,"start_sec":0.0,"text":"word"}],"warnings":["厂商未返回分句时间戳，已退化为单条语段。"]})"},
      {"blank text adds nothing", {}, " \n\t", 3.0, {},
       R"({"duration_sec":3.0,"engine":"e","full_text":" \n\t","schema_version":"1","segments":[],"warnings":[]})"},
      {"NaN duration is null", {}, "", std::numeric_limits<double>::quiet_NaN(), {},
       R"({"duration_sec":null,"engine":"e","full_text":"","schema_version":"1","segments":[],"warnings":[]})"},
      {"infinite duration is null", {}, "", std::numeric_limits<double>::infinity(), {},
       R"({"duration_sec":null,"engine":"e","full_text":"","schema_version":"1","segments":[],"warnings":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kerno_value(c.segments, c.full_text, "e", c.duration, c.warnings).dump(), c.expected);
  }
}

TEST(AudioSizeLimit, ExactLimitPassesOneMoreFails) {
  TempDir dir;
  auto sized = [&](const char* name, off_t size) {
    auto path = dir.path() / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(::ftruncate(fd, size), 0);  // sparse: no disk use
    ::close(fd);
    return path;
  };
  // 536870912 is 512 * 1024 * 1024 bytes. The limit itself is still allowed, and the first size
  // refused is one byte more.
  auto at_limit = audio_size_within_limit(sized("limit.wav", 536'870'912));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(*at_limit, 536'870'912u);
  auto over = audio_size_within_limit(sized("over.wav", 536'870'913));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "音频文件过大（536870913 bytes），超过 536870912 bytes 限制。");
  // The form part applies the same limit with the same message, so an oversized file is turned
  // away on this path too.
  auto part = multipart_part_from_file(dir.path() / "over.wav");
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error(), over.error());
}

TEST(AudioSizeLimit, MissingFileFailsOnMetadata) {
  TempDir dir;
  auto missing = audio_size_within_limit(dir.path() / "nope.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "读取音频元数据: No such file or directory");
  // Reading the whole file fails at the same size check, hence the identical text.
  EXPECT_EQ(read_audio_bytes_limited(dir.path() / "nope.wav").error(), missing.error());
}

TEST(AudioBodies, WholeReadAndFilePart) {
  TempDir dir;
  const std::string bytes = std::string("RIFF\x01\x02\x03", 7) + "tail";
  testing::write_file(dir.path() / "会议.wav", bytes);
  EXPECT_EQ(read_audio_bytes_limited(dir.path() / "会议.wav").value(), bytes);
  auto part = multipart_part_from_file(dir.path() / "会议.wav");
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(part->filename, std::optional<std::string>("会议.wav"));
  // The part carries the path of the file, not its bytes.
  EXPECT_EQ(part->file, dir.path() / "会议.wav");
  EXPECT_TRUE(part->content_type.empty());
  ::chmod((dir.path() / "会议.wav").c_str(), 0);
  // Root may open the file in spite of mode 0, so the check only makes sense for other users. Its
  // size can still be read without permission on the file itself, so the failure comes from
  // opening it, not from the metadata.
  if (::geteuid() != 0) {
    auto closed = multipart_part_from_file(dir.path() / "会议.wav");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "打开音频文件失败: Permission denied");
  }
}

TEST(AudioBodies, OctetStreamSendsTheFileWithItsLength) {
  TempDir dir;
  std::string bytes;
  // The values start 0, 138, 25 and repeat every 251 bytes. As 4096 is not a multiple of 251, a
  // block that is lost, doubled or swapped would change the content.
  for (int i = 0; i < 10'000; ++i) bytes += static_cast<char>((i * 7919) % 251);  // spans several 4 KiB reads
  testing::write_file(dir.path() / "a.pcm", bytes);
  auto body = octet_stream_body_from_file(dir.path() / "a.pcm");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->length, bytes.size());

  httplib::Server server;
  std::string received;
  std::string length;
  server.Post("/raw", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.body;
    // A Content-Length header shows that the size was announced up front instead of the body being
    // sent in chunks.
    length = req.get_header_value("Content-Length");
    res.status = 204;
  });
  // Binding before the thread starts makes the port known here, and the wait below keeps the
  // client from sending too early.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  auto client = build_stt_http_client(false).value();
  auto answer = client->send(utils::http::HttpRequest{.method = "POST",
                                                      .url = fmt::format("http://127.0.0.1:{}/raw", port),
                                                      .headers = {{"Content-Type", "application/octet-stream"}},
                                                      .body_file = body->file});
  // The server is stopped and the thread joined before any assertion: a failed ASSERT returns at
  // once, and destroying a thread that is still joinable ends the program. It also means the
  // captured strings are no longer written to when they are read.
  server.stop();
  thread.join();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 204);
  EXPECT_EQ(length, std::to_string(bytes.size()));
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(octet_stream_body_from_file(dir.path() / "gone.pcm").error(), "读取音频元数据: No such file or directory");
}

TEST(CloudSend, RefusedConnectionIsRetriedOnceWithoutProxy) {
  testing::FakeDashscope fake;
  // Nothing listens on the first route: the connection is refused.
  int closed_port = 0;
  {
    // The inner scope ends this service, which leaves a port number that nobody listens on.
    testing::FakeDashscope gone;
    closed_port = gone.port();
  }
  // This is curl's connect-to form. The empty host and port in front match any target, so the
  // request for the public host name goes to the closed local port.
  utils::http::HttpTestRoute refused{.connect_to = {"::127.0.0.1:" + std::to_string(closed_port)},
                                     .ca_file = testing::TestPki::shared().ca_cert};
  // The client built with true is tried first, the one built with false is the fallback.
  SttClients clients{build_stt_http_client(true, refused).value(), build_stt_http_client(false, fake.route()).value()};
  int builds = 0;
  auto answer = send_stt_cloud_get(clients, [&]() -> std::expected<utils::http::HttpRequest, std::string> {
    ++builds;
    return utils::http::HttpRequest{.url = "https://dashscope.aliyuncs.com/api/v1/uploads?action=getPolicy"};
  });
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  // The request is built anew for the second attempt, so the builder must be callable twice and
  // give an equivalent request again.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(CloudSend, ErrorStatusIsNotRetried) {
  testing::FakeDashscope first;
  testing::FakeDashscope second;
  // Only the first service fails; a request reaching the second one would show a retry.
  first.query_status = 500;
  SttClients clients{build_stt_http_client(true, first.route()).value(),
                     build_stt_http_client(false, second.route()).value()};
  auto answer = send_stt_cloud_get(clients, [&]() -> std::expected<utils::http::HttpRequest, std::string> {
    return utils::http::HttpRequest{.url = "https://dashscope.aliyuncs.com/api/v1/tasks/t"};
  });
  // A 500 is still an answer, so it comes back as a value and not as an error. Only the refused
  // connection in the test above led to the second client.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(status_and_body_excerpt(*answer), "500 Internal Server Error: no such task");
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_TRUE(second.requests().empty());
}

TEST(CloudSend, BodyExcerptCountsCharactersNotBytes) {
  std::string expected;
  // Each of these characters takes 3 bytes in UTF-8, so the 400 make 1200 bytes. Cutting by bytes
  // would keep far fewer; counting characters keeps them all and drops just the 401st.
  for (int i = 0; i < 400; ++i) expected += "字";
  utils::http::HttpResponse response{.status = 404, .headers = {}, .body = expected + "尾"};
  EXPECT_EQ(status_and_body_excerpt(response), "404 Not Found: " + expected);
}

}  // namespace
}  // namespace kerno::transcription::providers
