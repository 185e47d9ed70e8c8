#pragma once
// One audio file, with the glossary's hot words, posted as a multipart form; the answer
// comes back as JSON. Records its stages and failures in the run record when given.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/cancel_cmd.hpp"
#include "utils/json.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::multipart_upload {

inline constexpr std::uint64_t kAudioSizeLimit = 536870912;  // 512 MiB

// The file's size when within the limit; "读取音频元数据: {}" or "音频文件过大（{} bytes），超过 {} bytes 限制。".
std::expected<std::uint64_t, std::string> audio_size_within_limit(const std::filesystem::path& path);

// ceil(4 × d) + 300 s within 600 … 7200 s for a probed duration d > 0; else 600 s.
std::chrono::seconds local_upload_timeout(std::optional<double> duration_sec);

struct UploadRequest {
  std::string url{};
  std::filesystem::path audio_path{};
  std::string hotwords{};
  std::optional<std::string> authorization{};
  std::optional<std::string> app_key{};
  std::chrono::seconds timeout{600};
  // The local engine: no proxy. No upload follows a redirect.
  bool direct = false;
  const cancel_cmd::CancelContext* cancel = nullptr;
  std::filesystem::path app_data_root{};
  TranscribeTimelineRecorder* record = nullptr;
};

std::expected<Json, std::string> post_transcribe_multipart(const UploadRequest& request);

}  // namespace kerno::transcription::multipart_upload
