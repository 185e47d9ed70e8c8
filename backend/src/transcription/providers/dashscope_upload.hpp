#pragma once
// The audio's way to DashScope: an upload policy from the API, a form post of the file
// into the provider's temporary object storage, and the "oss://" address the task reads.
// Also what every DashScope request shares: the API host, the rule for which hosts audio
// may go to and results may come from, the API key and the reading of an answer.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/providers/native.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::dashscope_upload {

inline constexpr const char* kDashscopeApiHost = "dashscope.aliyuncs.com";
inline constexpr const char* kDashscopeApiOrigin = "https://dashscope.aliyuncs.com";
// The provider's cloud domains; only names below them (dot included) are allowed.
inline constexpr std::string_view kDashscopeDomainSuffixes[] = {".aliyuncs.com", ".alibabacloud.com"};

// The key from the bridge's authorization (a leading "Bearer " dropped), or the message
// asking for one.
std::expected<std::string, std::string> dashscope_api_key(const std::optional<std::string>& authorization);

// An absolute https URL whose host (lower-cased) is the API host or lies below one of the
// provider's domains.
bool is_allowed_dashscope_resource_url(std::string_view url);

// The form fields in the order the storage expects them, the file part last.
std::vector<utils::http::MultipartPart> build_oss_upload_form(const Json& policy_data, const std::string& object_key,
                                                              utils::http::MultipartPart file_part);

// The last path component when it is valid UTF-8, else "audio.wav".
std::string upload_file_name(const std::filesystem::path& audio_path);

// Uploads the audio and returns its "oss://" address, or the step's Chinese message.
std::expected<std::string, std::string> upload_dashscope_temp_oss_url(const SttClients& clients,
                                                                      const std::string& api_key,
                                                                      const std::string& model,
                                                                      const std::filesystem::path& audio_path,
                                                                      const std::filesystem::path& log_root);

// The answer of one DashScope API request by the shared response rule: the transport
// message, the status message, or the decoder's own text for a body that is not JSON.
std::expected<Json, std::string> dashscope_json_answer(
    const std::expected<utils::http::HttpResponse, SttSendError>& answer, std::string_view transport_prefix,
    std::string_view status_prefix);

}  // namespace kerno::transcription::providers::dashscope_upload
