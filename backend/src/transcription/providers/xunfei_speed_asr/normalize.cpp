/*
 * Turns the source audio into the file that is uploaded. The size limit is checked first, raw PCM
 * leaves early, and everything else goes through an ffmpeg child process that writes into the work
 * folder. The run's cancel and a time-out derived from the source both bound that process, and
 * success requires a clean exit as well as an output file.
 */
#include "transcription/providers/xunfei_speed_asr/normalize.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "audio/peaks/ffmpeg.hpp"
#include "base/bundled_assets.hpp"
#include "transcription/providers/native.hpp"
#include "utils/process.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::normalize {

namespace fs = std::filesystem;
namespace remux = audio::peaks::ffmpeg;
using cancel_cmd::CancelContext;

namespace {

// A path passes only if the conversion to valid UTF-8 leaves its bytes unchanged.
bool valid_utf8(const fs::path& p) { return utils::text::to_valid_utf8(p.native()) == p.native(); }

// Only the last extension counts: "talk.PCM" is raw, "talk.pcm.wav" is not.
bool is_raw_pcm(const fs::path& source) {
  return utils::text::ascii_lower(source.filename().extension().native()) == ".pcm";
}

}  // namespace

// Options after the input apply to the output. "-nostdin" keeps ffmpeg from waiting for keys, "-y"
// from asking before it overwrites, and "-loglevel error" limits stderr to what a failure message
// can quote.
std::vector<std::string> conversion_arguments(const std::string& source, const std::string& output) {
  return {"-y", "-nostdin", "-loglevel", "error", "-i", source, "-vn", "-ac", "1", "-ar", "16000", "-sample_fmt",
          "s16", output};
}

std::expected<fs::path, std::string> prepare_upload_wav(const fs::path& source, const fs::path& work_dir,
                                                        const CancelContext& cancel) {
  return prepare_upload_wav_with_program(base::bundled_assets::resolve_bundled_ffmpeg(), source, work_dir, cancel);
}

std::expected<fs::path, std::string> prepare_upload_wav_with_program(const fs::path& program, const fs::path& source,
                                                                     const fs::path& work_dir,
                                                                     const CancelContext& cancel,
                                                                     std::chrono::milliseconds second) {
  // An oversized source is refused before any time goes into converting it.
  if (auto size = audio_size_within_limit(source); !size) return std::unexpected(size.error());
  // This path lies outside the work folder, so removing that folder leaves the user's file in
  // place.
  if (is_raw_pcm(source)) return source;

  const fs::path output = work_dir / kOutputName;
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建临时目录失败: {}", ec.message()));
  if (!valid_utf8(source)) return std::unexpected(std::string("音频路径无效"));
  if (!valid_utf8(output)) return std::unexpected(std::string("输出路径无效"));

  const auto timeout = std::clamp(remux::remux_timeout_for(source), remux::kMinRemuxTimeout, remux::kMaxRemuxTimeout);
  std::vector<std::string> argv{program.string()};
  auto rest = conversion_arguments(source.string(), output.string());
  argv.insert(argv.end(), rest.begin(), rest.end());
  auto child = utils::process::Child::spawn(argv);
  if (!child) return std::unexpected(fmt::format("启动 ffmpeg 失败: {}", child.error()));
  // Both pipes are drained while waiting; a cancel or the time-out kills and reaps the child.
  auto done = child->collect(std::chrono::steady_clock::now() + timeout.count() * second,
                             [&cancel] { return cancel.cancelled(); });
  if (!done) {
    // A missing result can mean either a cancel or the time-out, so the cancel is asked about
    // first.
    if (cancel.cancelled()) return std::unexpected(std::string(cancel_cmd::kCancelled));
    return std::unexpected(fmt::format("ffmpeg 归一超时（{} 秒）", timeout.count()));
  }
  if (!done->status.success()) {
    // ffmpeg may print bytes that are not UTF-8, for instance from file tags, so they are repaired
    // before they enter the error text.
    const std::string err = utils::text::trim(utils::text::to_valid_utf8(done->err));
    if (err.empty()) return std::unexpected(std::string("ffmpeg 归一失败"));
    return std::unexpected(fmt::format("ffmpeg 归一失败: {}", err));
  }
  // Exit code 0 alone is not taken as proof of a file. The overload with an error code reports a
  // failed lookup as no file instead of throwing.
  if (!fs::is_regular_file(output, ec)) return std::unexpected(std::string("ffmpeg 未生成输出文件"));
  return output;
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::normalize
