/*
 * Uploads an audio file and returns the URL a transcription task can refer to. upload_audio_file
 * checks the size and picks a route: a small file goes out whole in one multipart POST, a larger
 * one through init, numbered slices and complete, strictly in that order and tied together by the
 * upload id from init. Both routes end in extract_audio_url. Answers are judged twice: accepted_or
 * rejects transport errors and refused HTTP answers, and the later steps check the code or the
 * field they need. The first failure ends the upload with its error text.
 */
#include "transcription/providers/xunfei_speed_asr/upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <system_error>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::upload {

namespace fs = std::filesystem;
using signed_post::i64_member;
using signed_post::message_or_desc;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// A fresh boundary: "----KernoBoundary" and 32 hexadecimal digits.
std::string new_boundary() {
  std::string id = utils::uuid::new_v4();
  std::erase(id, '-');
  return "----KernoBoundary" + id;
}

// The file part "data" first, then the text fields in order, under a fresh boundary.
MultipartBody multipart_body(std::string_view bytes, std::string_view file_name,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  const std::string boundary = new_boundary();
  std::string body;
  // Leaves about a kilobyte for part headers and text fields, so the audio is normally copied in
  // without the string growing again.
  body.reserve(bytes.size() + 1024);
  append_multipart_file_field(body, boundary, bytes, file_name);
  for (const auto& [name, value] : fields) append_multipart_text_field(body, boundary, name, value);
  // The two trailing dashes mark the end of the whole body; without them a receiver would go on
  // expecting another part.
  body += fmt::format("--{}--\r\n", boundary);
  // The content type must travel with this very body, because the receiver splits the parts by the
  // boundary named in it.
  return {std::move(body), fmt::format("multipart/form-data; boundary={}", boundary)};
}

// Accepted when 2xx or when the code says so; otherwise "{prefix} {status}: {text}".
std::expected<Json, std::string> accepted_or(std::expected<signed_post::SignedAnswer, std::string> answer,
                                             const char* rejection) {
  if (!answer) return std::unexpected(answer.error());
  // A 2xx passes here even when the code reports an error, so callers have to look at the code or
  // at the field they need. A code that says success likewise rescues a non-2xx status.
  if ((answer->status >= 200 && answer->status < 300) || api_code_ok(answer->json)) return std::move(answer->json);
  return std::unexpected(
      fmt::format("{} {}", rejection, signed_post::status_and_text(answer->status, answer->text)));
}

// Owns the descriptor and closes it on every return path. Build it only from a descriptor that
// opened, and do not copy it, since each copy would close the same number again.
struct FdClose {
  int fd;
  ~FdClose() { ::close(fd); }
};

std::expected<std::string, std::string> upload_small_file(const SignedSession& session, const fs::path& file,
                                                          const std::string& file_name) {
  // The whole file is held in memory, and once more inside the multipart body; the size threshold
  // in upload_audio_file keeps larger files off this route.
  auto bytes = read_audio_bytes_limited(file);
  if (!bytes) return std::unexpected(bytes.error());
  const auto body = build_multipart_upload(session.credentials.app_id, utils::uuid::new_v4(), *bytes, file_name);
  auto answer = post_signed_multipart(session, auth::kUploadHost, kUploadPath, body);
  if (!answer) return std::unexpected(answer.error());
  return extract_audio_url(*answer);
}

std::expected<std::string, std::string> upload_multipart_file(const SignedSession& session, const fs::path& file,
                                                              std::uint64_t size) {
  const auto& app_id = session.credentials.app_id;
  auto init = post_signed_json(session, auth::kUploadHost, kInitPath,
                               SortedJson{{"app_id", app_id}, {"request_id", utils::uuid::new_v4()}});
  if (!init) return std::unexpected(init.error());
  // The init answer may be a 2xx with an error code, which accepted_or lets through; it is caught
  // here when it brings no upload id.
  const Json upload_id = json_at(*init, "/data/upload_id");
  if (!upload_id.is_string()) return std::unexpected(std::string("分块 init 缺少 upload_id"));

  // O_CLOEXEC keeps the descriptor from being inherited by a program the process starts during the
  // upload.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("打开讯飞上传文件失败: {}", errno_text(errno)));
  const FdClose closer{fd};
  // Rounds up so that a partial last slice is counted: with slices of S bytes, 2S bytes give 2 and
  // 2S + 1 bytes give 3.
  const std::uint64_t count = (size + kSliceBytes - 1) / kSliceBytes;
  // Slices are read and sent one at a time, so memory use follows the slice size and not the file
  // size. A failed slice returns at once and the complete call is never made.
  for (std::uint64_t i = 0; i < count; ++i) {
    auto slice = read_xunfei_slice(fd, i, size);
    if (!slice) return std::unexpected(slice.error());
    // Slices are numbered from 1 for the service but read by an index from 0, so index 0 goes out
    // as slice 1 in "slice_1.bin". The request id is new each time; the upload id ties the slices
    // together.
    const auto body = build_multipart_slice_upload(app_id, utils::uuid::new_v4(), upload_id.get<std::string>(), i + 1,
                                                   *slice, fmt::format("slice_{}.bin", i + 1));
    auto answer = post_signed_multipart(session, auth::kUploadHost, kSlicePath, body);
    if (!answer) return std::unexpected(answer.error());
    // Needed because a 2xx answer with an error code came through as accepted; going on would
    // complete an upload that lacks a slice.
    if (!api_code_ok(*answer)) return std::unexpected(api_error_message(*answer));
  }

  // Sent only after every slice was accepted. This answer, not those of the slices, carries the
  // audio URL.
  auto complete = post_signed_json(
      session, auth::kUploadHost, kCompletePath,
      SortedJson{{"app_id", app_id}, {"request_id", utils::uuid::new_v4()}, {"upload_id", upload_id.get<std::string>()}});
  if (!complete) return std::unexpected(complete.error());
  return extract_audio_url(*complete);
}

}  // namespace

std::expected<std::string, std::string> upload_audio_file(const SignedSession& session, const fs::path& file,
                                                          const fs::path& log_root) {
  auto size = audio_size_within_limit(file);
  if (!size) return std::unexpected(size.error());
  const std::string name = file.filename().native();
  // The name goes into a part header, so an empty one or one that is not valid UTF-8 is replaced
  // by the default. Only the small route uses it; slices carry their own names.
  const std::string file_name = !name.empty() && utils::text::to_valid_utf8(name) == name ? name : kDefaultFileName;
  // A file of exactly the threshold size is already sliced.
  const bool sliced = *size >= kSliceThresholdBytes;
  base::desktop_log::append_desktop_log_line(log_root,
                                          fmt::format("INFO xunfei upload bytes={} multipart={}", *size, sliced));
  return sliced ? upload_multipart_file(session, file, *size) : upload_small_file(session, file, file_name);
}

void append_multipart_file_field(std::string& body, std::string_view boundary, std::string_view bytes,
                                 std::string_view file_name) {
  body += fmt::format(
      "--{}\r\nContent-Disposition: form-data; name=\"data\"; filename=\"{}\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n",
      boundary, file_name);
  // The bytes are appended raw after the blank line that ends the part headers, so binary data
  // with zero bytes passes unchanged.
  body += bytes;
  // This line break belongs to the delimiter that follows and not to the data; without it the next
  // boundary would not start on a line of its own.
  body += "\r\n";
}

void append_multipart_text_field(std::string& body, std::string_view boundary, std::string_view name,
                                 std::string_view value) {
  body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n", boundary, name);
  body += value;
  body += "\r\n";
}

MultipartBody build_multipart_upload(std::string_view app_id, std::string_view request_id, std::string_view bytes,
                                     std::string_view file_name) {
  return multipart_body(bytes, file_name, {{"app_id", app_id}, {"request_id", request_id}});
}

MultipartBody build_multipart_slice_upload(std::string_view app_id, std::string_view request_id,
                                           std::string_view upload_id, std::uint64_t slice_number,
                                           std::string_view bytes, std::string_view file_name) {
  // The field list holds views, so the digits need a named string that outlives the call below.
  const std::string number = std::to_string(slice_number);
  return multipart_body(bytes, file_name,
                        {{"app_id", app_id}, {"request_id", request_id}, {"upload_id", upload_id}, {"slice_id", number}});
}

// `index` counts from 0, and `size` is the file size measured earlier. The call moves the
// descriptor's file position, so slices must not be read at the same time through one descriptor.
std::expected<std::string, std::string> read_xunfei_slice(int fd, std::uint64_t index, std::uint64_t size) {
  std::uint64_t offset = 0;
  // A wrapped product would give a small, plausible offset and return the wrong part of the file,
  // hence the checked multiplication.
  if (__builtin_mul_overflow(index, kSliceBytes, &offset)) return std::unexpected(std::string("讯飞分片偏移溢出"));
  if (offset >= size) return std::unexpected(std::string("讯飞分片索引超出文件大小"));
  // The last slice may be short: with slices of S bytes and a file of 2S + 1, index 2 starts at 2S
  // and has length 1, while index 3 was refused above. The offset check also keeps the subtraction
  // from wrapping.
  const std::uint64_t length = std::min(size - offset, kSliceBytes);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(fmt::format("定位讯飞分片失败: {}", errno_text(errno)));
  std::string out(length, '\0');
  std::uint64_t filled = 0;
  // read() may deliver less than asked for, so the loop goes on from `filled` until the slice is
  // complete.
  while (filled < length) {
    const ssize_t got = ::read(fd, out.data() + filled, length - filled);
    // A signal interrupted the call before any data arrived; nothing is lost by asking again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(fmt::format("读取讯飞分片失败: {}", errno_text(errno)));
    // The file has become shorter since its size was taken. Stopping here keeps the zero bytes the
    // buffer was filled with from being uploaded as audio.
    if (got == 0) return std::unexpected(std::string("读取讯飞分片失败: unexpected end of file"));
    filled += static_cast<std::uint64_t>(got);
  }
  return out;
}

// Wider than the rule of the same name for tasks: besides code 0, an integer "ok" of 1 counts. A
// boolean true does not, because it is not an integer in JSON.
bool api_code_ok(const Json& answer) {
  if (i64_member(answer, "code") == 0) return true;
  if (!answer.is_object()) return false;
  auto ok = answer.find("ok");
  return ok != answer.end() && ok->is_number_integer() && ok->get<std::int64_t>() == 1;
}

std::string api_error_message(const Json& answer) { return message_or_desc(answer, "讯飞上传失败"); }

std::expected<std::string, std::string> extract_audio_url(const Json& answer) {
  // Checked again because a 2xx answer gets this far whatever its code; the provider's message is
  // then reported instead of a missing URL.
  if (!api_code_ok(answer)) return std::unexpected(api_error_message(answer));
  const Json* data = answer.contains("data") ? &answer["data"] : nullptr;
  const Json* url = nullptr;
  if (data && data->is_object()) {
    // "url" wins by being present: if it is there but blank or not a string, "audio_url" is not
    // tried and the answer is refused.
    if (auto it = data->find("url"); it != data->end())
      url = &*it;
    else if (auto alt = data->find("audio_url"); alt != data->end())
      url = &*alt;
  }
  // Surrounding whitespace is removed and an all-blank text counts as missing, so a returned URL
  // is never empty.
  if (url && url->is_string())
    if (std::string trimmed = utils::text::trim(url->get_ref<const std::string&>()); !trimmed.empty()) return trimmed;
  return std::unexpected(std::string("讯飞上传响应缺少 data.url"));
}

std::expected<Json, std::string> post_signed_json(const SignedSession& session, std::string_view host,
                                                  std::string_view path, const SortedJson& value) {
  auto body = signed_post::compact_json(value);
  if (!body) return std::unexpected(body.error());
  return accepted_or(signed_post::post_signed(session, host, path, *body, "application/json",
                                              {"讯飞 HTTP 失败: {}", "读取响应: {}"}),
                     "讯飞 HTTP");
}

std::expected<Json, std::string> post_signed_multipart(const SignedSession& session, std::string_view host,
                                                       std::string_view path, const MultipartBody& body) {
  // Body and content type must come from the same MultipartBody: both go into the signature, and
  // the boundary in one has to match the other.
  return accepted_or(signed_post::post_signed(session, host, path, body.body, body.content_type,
                                              {"讯飞上传 HTTP 失败: {}", "读取上传响应: {}"}),
                     "讯飞上传 HTTP");
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::upload
