#pragma once
// Storing the prepared audio on iFlytek's file store, which answers with the URL a task
// then names: below 30 MiB in one multipart request, from 30 MiB on in 10 MiB slices
// (init, one request per slice, complete). Also the two senders to the file store and the
// rules that read its answers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::upload {

inline constexpr std::uint64_t kSliceThresholdBytes = 31'457'280;
inline constexpr std::uint64_t kSliceBytes = 10'485'760;
inline constexpr const char* kUploadPath = "/file/upload";
inline constexpr const char* kInitPath = "/file/mpupload/init";
inline constexpr const char* kSlicePath = "/file/mpupload/upload";
inline constexpr const char* kCompletePath = "/file/mpupload/complete";
inline constexpr const char* kDefaultFileName = "audio.wav";

using signed_post::SignedSession;

struct MultipartBody {
  std::string body;
  std::string content_type;  // "multipart/form-data; boundary=…"
};

// The file URL on the store. Writes "INFO xunfei upload bytes={} multipart={}".
std::expected<std::string, std::string> upload_audio_file(const SignedSession& session, const std::filesystem::path& file,
                                                          const std::filesystem::path& log_root);

MultipartBody build_multipart_upload(std::string_view app_id, std::string_view request_id, std::string_view bytes,
                                     std::string_view file_name);
MultipartBody build_multipart_slice_upload(std::string_view app_id, std::string_view request_id,
                                           std::string_view upload_id, std::uint64_t slice_number,
                                           std::string_view bytes, std::string_view file_name);
void append_multipart_file_field(std::string& body, std::string_view boundary, std::string_view bytes,
                                 std::string_view file_name);
void append_multipart_text_field(std::string& body, std::string_view boundary, std::string_view name,
                                 std::string_view value);

// The slice at `index` (from 0) of an open file of `size` bytes.
std::expected<std::string, std::string> read_xunfei_slice(int fd, std::uint64_t index, std::uint64_t size);

// "code" is 0 (an integer, or a string that parses as one), or else "ok" is the integer 1.
bool api_code_ok(const Json& answer);
// "message", or "desc", or "讯飞上传失败".
std::string api_error_message(const Json& answer);
// "/data/url" (else "/data/audio_url"), trimmed and not empty.
std::expected<std::string, std::string> extract_audio_url(const Json& answer);

// The two senders to the file store: the answer when the status is 2xx or the code is
// accepted, otherwise "讯飞(上传) HTTP {status}: {text}".
std::expected<Json, std::string> post_signed_json(const SignedSession& session, std::string_view host,
                                                  std::string_view path, const SortedJson& value);
std::expected<Json, std::string> post_signed_multipart(const SignedSession& session, std::string_view host,
                                                       std::string_view path, const MultipartBody& body);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::upload
