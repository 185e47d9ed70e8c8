#pragma once
// One audio file transcribed by iFlytek speed transcription, end to end: credentials from
// the online settings, conversion to 16 kHz mono WAV in a private work folder, upload to
// the file store (whole or sliced), task creation, a query every 2 s until the task ends,
// and the lattice turned into the normalised transcript document. The pieces live in
// xunfei_speed_asr/ (auth, signed_post, upload, task, parse, normalize); this is the run.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "transcription/cancel_cmd.hpp"
#include "transcription/poll_wait.hpp"
#include "transcription/providers/native.hpp"
#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr {

inline constexpr const char* kEngine = "iflytek:speed-transcription:file";
inline constexpr const char* kWorkDirPrefix = "xunfei_asr_";
inline constexpr const char* kDefaultAccent = "mandarin";
inline constexpr const char* kPollTimedOut = "讯飞转写轮询超时";
inline constexpr std::chrono::seconds kPollInterval{2};

using signed_post::XunfeiCredentials;

struct XunfeiRun {
  // How long the task may be polled: the online time-out of the run (30..600 s).
  std::chrono::seconds polling_budget{600};
  std::filesystem::path audio_path;
  // From the online settings of the run: appKey, authorization, apiSecret, accent.
  std::optional<std::string> app_key;
  std::optional<std::string> authorization;
  std::optional<std::string> api_secret;
  std::optional<std::string> accent;
  vocabulary::SttVocabularyPlan vocabulary;
  std::filesystem::path log_root;  // the application data root (desktop log)
  cancel_cmd::CancelContext cancel;
  // Told when the run enters "prepare", "upload", "task", "poll" and "parse"; optional.
  std::function<void(std::string_view phase)> on_phase{};
  // Tests replace these; none means the process-wide clients, the steady clock and the
  // system's temporary folder.
  std::optional<SttClients> clients{};
  const poll_wait::PollClock* clock = &poll_wait::PollClock::system();
  std::filesystem::path temp_root{};
};

// AppID, API key (a leading "Bearer " removed) and API secret, each trimmed and required.
std::expected<XunfeiCredentials, std::string> extract_credentials(const std::optional<std::string>& app_key,
                                                                  const std::optional<std::string>& authorization,
                                                                  const std::optional<std::string>& api_secret);

// The run's work folder: a fresh "xunfei_asr_{uuid}" made 0700, removed with everything in
// it when the guard goes, whatever way the run ends.
class WorkDirCleanup {
 public:
  static std::expected<WorkDirCleanup, std::string> create(const std::filesystem::path& temp_root);
  WorkDirCleanup(WorkDirCleanup&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkDirCleanup& operator=(WorkDirCleanup&&) = delete;
  ~WorkDirCleanup() { remove_now(); }
  const std::filesystem::path& path() const { return path_; }
  void remove_now() noexcept;

 private:
  explicit WorkDirCleanup(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The normalised transcript document, or the run's one Chinese error text.
std::expected<Json, std::string> transcribe_xunfei_speed_asr(const XunfeiRun& run);

// The task status of a query answer: "/data/task_status", else "/data/status", as a
// signed integer (a numeric string too); 0 for anything else.
std::int64_t task_status_of(const Json& answer);

}  // namespace kerno::transcription::providers::xunfei_speed_asr
