// The iFlytek file store: the multipart layout byte for byte, the whole-or-sliced choice
// at 30 MiB with the slices' numbers, names and bytes, the answer rules and the senders'
// texts, all against the fake service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <set>

#include <fmt/format.h>

#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "transcription/providers/xunfei_speed_asr/upload.hpp"
#include "transcription/xunfei_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::upload {
namespace {

using testing::FakeAnswer;

// The boundary is random, so tests read it from the content type and build the expected body
// around it. EXPECT is used because ASSERT cannot return from a function with a result.
std::string boundary_of(const MultipartBody& body) {
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_TRUE(body.content_type.starts_with(prefix)) << body.content_type;
  return body.content_type.substr(prefix.size());
}

TEST(XunfeiUpload, WholeFileBodyByteForByte) {
  // The length 8 is needed because the data starts with a zero byte, at which a plain C string
  // would end. The line break and the dashes look like multipart framing, so they show that the
  // content is copied without escaping.
  const std::string bytes("\x00\x01\xff\r\n--x", 8);
  const auto body = build_multipart_upload("app-1", "req-1", bytes, "xunfei_normalized.wav");
  const std::string b = boundary_of(body);
  // The dashes at the front belong to the boundary itself. Each delimiter line adds two more, so a
  // part starts with six dashes.
  EXPECT_TRUE(std::regex_match(b, std::regex("----KernoBoundary[0-9a-f]{32}"))) << b;
  // The file part comes first and the text fields follow. Only the last delimiter has the two
  // closing dashes; without them a receiver would wait for another part.
  EXPECT_EQ(body.body, "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"data\"; filename=\"xunfei_normalized.wav\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           bytes + "\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"app_id\"\r\n\r\napp-1\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"request_id\"\r\n\r\nreq-1\r\n" +
                           "--" + b + "--\r\n");
}

TEST(XunfeiUpload, SliceBodyByteForByte) {
  const auto body = build_multipart_slice_upload("app-1", "req-2", "up-9", 4, "abc", "slice_4.bin");
  const std::string b = boundary_of(body);
  // A slice has the same layout with upload_id and slice_id added at the end. The number 4 appears
  // as plain text in slice_id, and the file name is the one the caller passed.
  EXPECT_EQ(body.body, "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"data\"; filename=\"slice_4.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\nabc\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"app_id\"\r\n\r\napp-1\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"request_id\"\r\n\r\nreq-2\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"upload_id\"\r\n\r\nup-9\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"slice_id\"\r\n\r\n4\r\n" +
                           "--" + b + "--\r\n");
}

TEST(XunfeiUpload, EveryBodyGetsItsOwnBoundary) {
  // Equal arguments must still give different boundaries, so the value cannot be derived from the
  // content or be a constant.
  EXPECT_NE(boundary_of(build_multipart_upload("a", "r", "x", "f")),
            boundary_of(build_multipart_upload("a", "r", "x", "f")));
}

TEST(XunfeiUpload, AnswerRules) {
  struct Case {
    const char* answer;
    bool ok;
    const char* url_or_error;
  };
  // String codes are read as whole numbers, so "-0", "+0" and "000" all mean success, while 0.0
  // and "0x0" do not. A url key that is present but null still hides audio_url. For refusals an
  // empty message is passed on as it is, and a message that is not a string gives the general text
  // without trying desc.
  const Case cases[] = {
      {R"({"code": "0", "data": {"url": "  u  "}})", true, "u"},
      {R"({"code": "-0", "data": {"url": "u"}})", true, "u"},
      {R"({"code": "+0", "data": {"url": "u"}})", true, "u"},
      {R"({"code": "000", "data": {"url": "u"}})", true, "u"},
      {R"({"ok": 1, "data": {"audio_url": "v"}})", true, "v"},
      {R"({"code": 0, "data": {"url": null, "audio_url": "v"}})", true, "讯飞上传响应缺少 data.url"},
      {R"({"code": 0, "data": {"url": "   "}})", true, "讯飞上传响应缺少 data.url"},
      {R"({"code": 0.0, "data": {"url": "u"}})", false, "讯飞上传失败"},
      {R"({"ok": "1", "message": ""})", false, ""},
      {R"({"code": 1, "desc": "busy"})", false, "busy"},
      {R"({"code": 1, "message": 5, "desc": "busy"})", false, "讯飞上传失败"},
      {R"({"code": "0x0", "message": "m"})", false, "m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const Json answer = Json::parse(c.answer);
    // The two calls are checked apart because success of the code does not promise a URL: rows
    // with ok true can still end in the missing-URL text. In the 0.0 row it is the other way
    // round: a URL is there, but the code is judged first.
    EXPECT_EQ(api_code_ok(answer), c.ok);
    const auto url = extract_audio_url(answer);
    EXPECT_EQ(url ? *url : url.error(), c.url_or_error);
  }
}

TEST(XunfeiUpload, SliceReaderRefusesOutOfRangeAndShortFiles) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.pcm";
  testing::write_file(path, "0123456789");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The arguments after the descriptor are the slice index and the claimed file size. Slice 0 is
  // shortened to the 10 bytes there are. Index 1 would start at 10485760, past the end. Index 2^62
  // times the slice size does not fit in 64 bits, so it must be caught before the range check
  // could see a wrapped offset.
  EXPECT_EQ(read_xunfei_slice(fd, 0, 10).value(), "0123456789");
  EXPECT_EQ(read_xunfei_slice(fd, 1, 10).error(), "讯飞分片索引超出文件大小");
  EXPECT_EQ(read_xunfei_slice(fd, std::uint64_t{1} << 62, 10).error(), "讯飞分片偏移溢出");
  // The size said more than the file holds.
  EXPECT_TRUE(read_xunfei_slice(fd, 0, 20).error().starts_with("读取讯飞分片失败: ")) << read_xunfei_slice(fd, 0, 20).error();
  ::close(fd);
}

class XunfeiUploadFake : public ::testing::Test {
 protected:
  // The content is a pattern rather than one repeated byte, so slices sent twice or in the wrong
  // order can show up when they are joined and compared.
  std::filesystem::path write_audio(std::uint64_t size, const char* name = "take.pcm") {
    const auto path = dir.path() / name;
    testing::write_file(path, testing::patterned_bytes(size));
    return path;
  }
  // The temporary folder also serves as the log root, which is why a test can read
  // logs/desktop.log below it.
  std::expected<std::string, std::string> upload(const std::filesystem::path& file) {
    return upload_audio_file(testing::session_for(fake), file, dir.path());
  }

  testing::TempDir dir;
  testing::FakeIflytek fake;
};

TEST_F(XunfeiUploadFake, SmallFileGoesUpWhole) {
  // One byte under 30 MiB (31457280), the largest size that still goes up in one request.
  const auto file = write_audio(31'457'279, "xunfei_normalized.wav");
  ASSERT_EQ(upload(file).value(), fake.stored_url);
  const auto all = fake.requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].host, auth::kUploadHost);
  EXPECT_EQ(all[0].path, "/file/upload");
  ASSERT_EQ(all[0].form.size(), 3u);
  EXPECT_EQ(all[0].form[0].name, "data");
  EXPECT_EQ(all[0].form[0].filename, "xunfei_normalized.wav");
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 30 MiB each.
  EXPECT_TRUE(all[0].form[0].content == testing::read_file(file));
  EXPECT_EQ(all[0].form[1].content, "app-test");
  EXPECT_EQ(fake.bad_signatures(), 0);
  EXPECT_NE(testing::read_file(dir.path() / "logs" / "desktop.log").find("INFO xunfei upload bytes=31457279 multipart=false"),
            std::string::npos);
}

TEST_F(XunfeiUploadFake, LargeFilesAreSlicedAtTenMebibytes) {
  struct Case {
    std::uint64_t size;
    std::vector<std::uint64_t> slices;
  };
  // Exactly 30 MiB already takes the sliced route: three full slices of 10 MiB and no empty fourth
  // one. One more byte adds a slice that holds just that byte.
  const Case cases[] = {
      {31'457'280, {10'485'760, 10'485'760, 10'485'760}},
      {31'457'281, {10'485'760, 10'485'760, 10'485'760, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A new fake per size starts with no recorded requests, so the counts and positions below
    // belong to this upload alone.
    testing::FakeIflytek fresh;
    const auto file = write_audio(c.size);
    ASSERT_EQ(upload_audio_file(testing::session_for(fresh), file, dir.path()).value(), fresh.stored_url);
    const auto all = fresh.requests();
    // One init before the slices and one complete after them: 3 + 2 = 5 requests for the first
    // size, 4 + 2 = 6 for the second.
    ASSERT_EQ(all.size(), c.slices.size() + 2);
    EXPECT_EQ(all.front().path, "/file/mpupload/init");
    const Json init = Json::parse(all.front().body);
    EXPECT_EQ(init["app_id"], "app-test");
    EXPECT_TRUE(utils::uuid::is_canonical(init["request_id"].get<std::string>()));
    std::string joined;
    std::set<std::string> request_ids;
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      // Entry 0 is the init request, so slice i is at i + 1. The slice numbers and file names also
      // count from 1, which gives slice_1.bin for the first.
      const auto& r = all[i + 1];
      EXPECT_EQ(r.path, "/file/mpupload/upload");
      ASSERT_EQ(r.form.size(), 5u);
      EXPECT_EQ(r.form[0].filename, fmt::format("slice_{}.bin", i + 1));
      EXPECT_EQ(r.form[0].content.size(), c.slices[i]);
      EXPECT_EQ(r.form[3].name, "upload_id");
      EXPECT_EQ(r.form[3].content, "up-1");
      EXPECT_EQ(r.form[4].name, "slice_id");
      EXPECT_EQ(r.form[4].content, std::to_string(i + 1));
      request_ids.insert(r.form[2].content);
      joined += r.form[0].content;
    }
    // Every slice needs a request id of its own; a reused one would make the set smaller than the
    // number of slices.
    EXPECT_EQ(request_ids.size(), c.slices.size());
    // Joined in order of arrival, the slices must give back the file, which rules out gaps,
    // overlaps and swapped slices at once.
    EXPECT_TRUE(joined == testing::read_file(file));
    EXPECT_EQ(all.back().path, "/file/mpupload/complete");
    EXPECT_EQ(Json::parse(all.back().body)["upload_id"], "up-1");
    EXPECT_EQ(fresh.bad_signatures(), 0);
  }
}

TEST_F(XunfeiUploadFake, SlicedUploadFailures) {
  struct Case {
    const char* path;
    FakeAnswer answer;
    const char* error;
  };
  // A refused init is reported by what is missing, the upload_id, and not by its message "x",
  // while a refused slice reports the service's own words. The HTTP texts tell the senders apart:
  // JSON requests say "讯飞 HTTP", multipart requests "讯飞上传 HTTP".
  const Case cases[] = {
      {"/file/mpupload/init", FakeAnswer::json(Json{{"code", 1}, {"message", "x"}}), "分块 init 缺少 upload_id"},
      {"/file/mpupload/upload", FakeAnswer::json(Json{{"code", 1}, {"desc", "busy"}}), "busy"},
      {"/file/mpupload/upload", FakeAnswer::json(Json{{"code", 1}, {"message", 5}, {"desc", "busy"}}), "讯飞上传失败"},
      {"/file/mpupload/complete", FakeAnswer::json(Json{{"code", 0}, {"data", Json::object()}}),
       "讯飞上传响应缺少 data.url"},
      {"/file/mpupload/init", FakeAnswer{502, "gateway down"}, "讯飞 HTTP 502 Bad Gateway: gateway down"},
      {"/file/mpupload/upload", FakeAnswer{503, "later"}, "讯飞上传 HTTP 503 Service Unavailable: later"},
  };
  // This is the smallest size that takes the sliced route. The uploads only read the file, so one
  // copy serves every case.
  const auto file = write_audio(31'457'280);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    testing::FakeIflytek fresh;
    fresh.answers[c.path] = c.answer;
    EXPECT_EQ(upload_audio_file(testing::session_for(fresh), file, dir.path()).error(), c.error);
  }
}

TEST_F(XunfeiUploadFake, NonJsonAnswerIsCarriedAsCodeMinusOne) {
  // The sender does not fail on such an answer: it wraps the text in an object with code -1. The
  // refusal comes later, when the code is judged, and so the words still reach the user through
  // the whole upload at the end.
  fake.answers["/file/upload"] = FakeAnswer{200, "plain words"};
  const auto body = build_multipart_upload("app-test", "r", "abc", "a.wav");
  const auto answer = post_signed_multipart(testing::session_for(fake), auth::kUploadHost, kUploadPath, body);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"code":-1,"message":"plain words"})");
  EXPECT_EQ(upload(write_audio(10)).error(), "plain words");
}

TEST_F(XunfeiUploadFake, RefusedConnectionIsTriedOnceMoreDirectly) {
  // The empty host and port in front match every request and send it to port 1 of this machine,
  // where the connection is refused.
  utils::http::HttpTestRoute closed{.connect_to = {"::127.0.0.1:1"}, .ca_file = testing::TestPki::shared().ca_cert};
  auto session = testing::session_for(fake);
  // The first route is closed and the second leads to the fake, so success proves that the second
  // was tried. The fake sees one request because the first attempt did not get through.
  session.clients = testing::clients_routed_to(closed, fake.route());
  EXPECT_EQ(upload_audio_file(session, write_audio(10), dir.path()).value(), fake.stored_url);
  EXPECT_EQ(fake.requests().size(), 1u);

  // With both routes closed there is nothing left to try, and the error of the JSON sender comes
  // back. Only its start is compared, as the rest depends on the system.
  session.clients = testing::clients_routed_to(closed, closed);
  const auto refused = post_signed_json(session, auth::kUploadHost, kInitPath, SortedJson{{"app_id", "a"}});
  EXPECT_TRUE(refused.error().starts_with("讯飞 HTTP 失败: ")) << refused.error();
}

TEST_F(XunfeiUploadFake, HeaderThatIsNotHttpIsRefusedBeforeSending) {
  auto session = testing::session_for(fake);
  // A line break inside the key would end its header and start another one. The run must stop
  // before anything is sent, so the fake's list stays empty.
  session.credentials.api_key = "key\r\nx-injected: 1";
  const auto refused = upload_audio_file(session, write_audio(10), dir.path());
  EXPECT_TRUE(refused.error().starts_with("讯飞上传 HTTP 失败: ")) << refused.error();
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr::upload
