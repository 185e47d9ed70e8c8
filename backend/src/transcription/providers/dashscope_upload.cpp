#include "transcription/providers/dashscope_upload.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "base/url_origin.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::dashscope_upload {

namespace http = utils::http;

namespace {

// A field that string_field does not yield takes the fallback, so the form has the same set of
// fields whatever the policy left out.
std::string text_or(const Json& data, const char* key, std::string fallback) {
  return string_field(data, key).value_or(std::move(fallback));
}

}  // namespace

std::expected<std::string, std::string> dashscope_api_key(const std::optional<std::string>& authorization) {
  // No authorization and a blank one both become an empty key here and end in the same message
  // below.
  std::string key = authorization ? utils::text::trim(*authorization) : std::string();
  // Seven is the length of "Bearer " with its space: "Bearer sk-1" gives "sk-1". The second trim
  // drops extra spaces between the word and the key.
  if (key.size() >= 7 && key.starts_with("Bearer ")) key = utils::text::trim(std::string_view(key).substr(7));
  if (key.empty()) return std::unexpected(std::string("百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）"));
  return key;
}

bool is_allowed_dashscope_resource_url(std::string_view url) {
  auto parsed = base::parse_url(utils::text::trim(url));
  // A text that does not parse, another scheme or a missing host is refused before names are
  // compared.
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return false;
  const std::string host = utils::text::ascii_lower(parsed->host);
  if (host == kDashscopeApiHost) return true;
  // The suffixes begin with a dot, which ties the match to a whole label: "x.aliyuncs.com" passes,
  // "xaliyuncs.com" does not. The size test refuses a host that is nothing but the suffix.
  for (auto suffix : kDashscopeDomainSuffixes)
    if (host.size() > suffix.size() && host.ends_with(suffix)) return true;
  return false;
}

std::vector<http::MultipartPart> build_oss_upload_form(const Json& policy_data, const std::string& object_key,
                                                       http::MultipartPart file_part) {
  auto field = [](const char* name, std::string value) {
    return http::MultipartPart{.name = name, .data = std::move(value)};
  };
  std::vector<http::MultipartPart> form;
  form.push_back(field("OSSAccessKeyId", text_or(policy_data, "oss_access_key_id", "")));
  form.push_back(field("Signature", text_or(policy_data, "signature", "")));
  form.push_back(field("policy", text_or(policy_data, "policy", "")));
  // Without a value from the policy the object is private and an existing object is not
  // overwritten.
  form.push_back(field("x-oss-object-acl", text_or(policy_data, "x_oss_object_acl", "private")));
  form.push_back(field("x-oss-forbid-overwrite", text_or(policy_data, "x_oss_forbid_overwrite", "true")));
  form.push_back(field("key", object_key));
  form.push_back(field("success_action_status", "200"));
  // The storage looks for the file under this field name and ignores fields after it, so new
  // fields belong above this line.
  file_part.name = "file";
  form.push_back(std::move(file_part));
  return form;
}

std::string upload_file_name(const std::filesystem::path& audio_path) {
  const std::string name = audio_path.filename().native();
  // The name is compared with its repaired copy: a difference means invalid bytes. An empty name
  // comes from a path that ends in a slash, such as "a/b/".
  if (name.empty() || utils::text::to_valid_utf8(name) != name) return "audio.wav";
  return name;
}

std::expected<Json, std::string> dashscope_json_answer(const std::expected<http::HttpResponse, SttSendError>& answer,
                                                       std::string_view transport_prefix,
                                                       std::string_view status_prefix) {
  if (!answer) {
    // The builder's message already says what went wrong before sending, so it gets no transport
    // prefix.
    if (answer.error().build_failed) return std::unexpected(answer.error().message);
    return std::unexpected(fmt::format("{}: {}", transport_prefix, answer.error().message));
  }
  if (!answer->ok()) return std::unexpected(fmt::format("{} HTTP {}", status_prefix, status_and_body_excerpt(*answer)));
  try {
    // Parsing accepts any JSON value, also an array or a number, so callers must test the type
    // before they look up fields.
    return Json::parse(answer->body);
  } catch (const Json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> upload_dashscope_temp_oss_url(const SttClients& clients,
                                                                      const std::string& api_key,
                                                                      const std::string& model,
                                                                      const std::filesystem::path& audio_path,
                                                                      const std::filesystem::path& log_root) {
  base::desktop_log::append_desktop_log_line(log_root, fmt::format("INFO dashscope upload_policy model={}", model));
  // The model is a query value and is percent-encoded, since a "&" in it would otherwise start
  // another parameter.
  const std::string policy_url = fmt::format("{}/api/v1/uploads?action=getPolicy&model={}", kDashscopeApiOrigin,
                                             utils::text::percent_encode(model));
  auto answer = send_stt_cloud_get(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    return http::HttpRequest{.method = "GET",
                             .url = policy_url,
                             .headers = {{"Authorization", fmt::format("Bearer {}", api_key)},
                                         {"Content-Type", "application/json"}},
                             .total_timeout = std::chrono::milliseconds(0)};
  });
  auto policy = dashscope_json_answer(answer, "百炼上传凭证请求失败", "百炼上传凭证");
  if (!policy) return std::unexpected(policy.error());
  if (!policy->is_object() || !policy->contains("data")) return std::unexpected(std::string("百炼上传凭证缺少 data"));
  // This refers into policy, and the upload's builder reads it again on each attempt, so policy
  // must stay alive and unchanged until the post has returned.
  const Json& data = (*policy)["data"];
  auto upload_host = string_field(data, "upload_host");
  if (!upload_host) return std::unexpected(std::string("百炼上传凭证缺少 upload_host"));
  // Must come before the post. The check trims the text itself and the request trims the same
  // string, so both work on the same address.
  if (!is_allowed_dashscope_resource_url(*upload_host))
    return std::unexpected(std::string("百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"));
  auto upload_dir = string_field(data, "upload_dir");
  if (!upload_dir) return std::unexpected(std::string("百炼上传凭证缺少 upload_dir"));

  const std::string file_name = upload_file_name(audio_path);
  // A directory "a/b" and a file "x.wav" give the key "a/b/x.wav".
  const std::string object_key = fmt::format("{}/{}", *upload_dir, file_name);
  // Stops an oversized file before the post and supplies the byte count for the log; the builder
  // below checks the size again on each attempt.
  auto size = audio_size_within_limit(audio_path);
  if (!size) return std::unexpected(size.error());
  base::desktop_log::append_desktop_log_line(log_root,
                                          fmt::format("INFO dashscope upload_oss bytes={} key={}", *size, object_key));

  // Each attempt builds its own form, so a retry reads the file again from its start.
  auto posted = send_stt_cloud_post(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    auto part = multipart_part_from_file(audio_path);
    if (!part) return std::unexpected(part.error());
    // Replaces the name set by multipart_part_from_file, so the part and the object key agree also
    // when the name fell back to "audio.wav".
    part->filename = file_name;
    // The API key is not sent here; the policy and signature fields of the form carry the
    // permission.
    return http::HttpRequest{.method = "POST",
                             .url = utils::text::trim(*upload_host),
                             .multipart = build_oss_upload_form(data, object_key, std::move(*part)),
                             .total_timeout = std::chrono::milliseconds(0),
                             // The audio goes to the checked host only.
                             .follow_redirects = false};
  });
  if (!posted) {
    if (posted.error().build_failed) return std::unexpected(posted.error().message);
    return std::unexpected(fmt::format("百炼 OSS 上传失败: {}", posted.error().message));
  }
  if (!posted->ok()) return std::unexpected(fmt::format("百炼 OSS 上传 HTTP {}", status_and_body_excerpt(*posted)));
  // The address holds the object key alone, without the upload host.
  return fmt::format("oss://{}", object_key);
}

}  // namespace kerno::transcription::providers::dashscope_upload
