/*
 * Runs the ffmpeg program to turn an audio file into a 16-bit PCM WAV, and holds the two decisions
 * around that run: whether a decoder's error text justifies it and how long it may take. A run
 * checks its paths, starts the child, collects its output until exit, deadline or program stop,
 * and then turns the outcome into one error text or success.
 */
#include "audio/peaks/ffmpeg.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/bundled_assets.hpp"
#include "storage/duration_probe.hpp"
#include "utils/process.hpp"
#include "utils/stop_request.hpp"
#include "utils/text.hpp"

namespace kerno::audio::peaks::ffmpeg {

namespace fs = std::filesystem;
using namespace std::chrono;

// Matches by substring on the user-facing texts, so rewording one of those elsewhere changes what
// qualifies. Lowering touches ASCII only, which leaves the Chinese markers intact and requires the
// Latin ones to be lower case here.
bool decoder_error_eligible_for_ffmpeg_remux(std::string_view error) {
  std::string lower = utils::text::ascii_lower(error);
  for (std::string_view marker :
       {"探测音频格式失败", "探测音频失败", "riff", "malformed", "创建解码器失败", "无法读取采样率", "音频无可用轨道"})
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

seconds remux_timeout_for(const fs::path& audio) {
  std::error_code ec;
  auto size = fs::file_size(audio, ec);
  if (ec) return kMinRemuxTimeout;
  // One second for each 2 MiB plus two minutes: 200 MiB gives 100 + 120 = 220 s.
  std::uint64_t base = size / 2'097'152 + 120;
  std::uint64_t t = base;
  // The duration can only raise the limit. With ten minutes of audio in those 200 MiB, 2 x 600 +
  // 120 = 1,320 s replaces 220 s; an unknown, zero or non-finite duration leaves the size's value.
  if (auto d = storage::duration_probe::probe_audio_duration_sec(audio); d && std::isfinite(*d) && *d > 0)
    t = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(2 * *d)) + 120, base);
  return seconds(std::min<std::uint64_t>(t, static_cast<std::uint64_t>(kMaxRemuxTimeout.count())));
}

std::vector<std::string> remux_arguments(const std::string& input, const std::string& output, bool keep_channels) {
  // Damaged input is expected: corrupt packets are dropped, missing timestamps generated and
  // detected errors ignored. An existing output is overwritten, and ffmpeg never waits for input
  // on the terminal. Pictures and video are left out by "-vn".
  std::vector<std::string> args{"-y", "-nostdin", "-loglevel", "error", "-fflags", "+discardcorrupt+genpts",
                                "-err_detect", "ignore_err", "-i", input, "-vn"};
  if (!keep_channels) args.insert(args.end(), {"-ac", "1"});
  args.insert(args.end(), {"-c:a", "pcm_s16le", output});
  return args;
}

std::expected<void, std::string> remux_with_program(const fs::path& program, const fs::path& input,
                                                    const fs::path& output, seconds timeout, bool keep_channels,
                                                    milliseconds second) {
  std::error_code ec;
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建 remux 目录失败: {}", ec.message()));
  // Conversion leaves valid UTF-8 unchanged, so equality proves the path valid.
  auto valid_utf8 = [](const fs::path& p) { return utils::text::to_valid_utf8(p.native()) == p.native(); };
  if (!valid_utf8(input)) return std::unexpected(std::string("音频路径无效"));
  if (!valid_utf8(output)) return std::unexpected(std::string("remux 输出路径无效"));
  // Clamped before use, so the time-out text names the limit that really applied. A count of 120
  // with a `second` of 10 ms waits 1.2 s.
  timeout = std::clamp(timeout, kMinRemuxTimeout, kMaxRemuxTimeout);

  std::vector<std::string> argv{program.string()};
  auto rest = remux_arguments(input.string(), output.string(), keep_channels);
  argv.insert(argv.end(), rest.begin(), rest.end());
  auto child = utils::process::Child::spawn(argv);
  if (!child) return std::unexpected(fmt::format("启动 ffmpeg 失败: {}", child.error()));
  // Both pipes are drained while waiting, so a talkative child never blocks on them.
  auto done = child->collect(steady_clock::now() + timeout.count() * second, utils::stop_request::stop_requested);
  // A stop request and a passed deadline both end without a result, so the stop flag is asked
  // first to tell them apart.
  if (!done && utils::stop_request::stop_requested()) return std::unexpected(std::string("ffmpeg remux 已因程序退出而停止"));
  if (!done) return std::unexpected(fmt::format("ffmpeg remux 超时（{} 秒）", timeout.count()));
  std::string err = utils::text::trim(utils::text::to_valid_utf8(done->err));
  if (!done->status.success()) {
    if (err.empty()) return std::unexpected(std::string("ffmpeg remux 失败"));
    return std::unexpected(fmt::format("ffmpeg remux 失败: {}", err));
  }
  // A successful exit status alone is not taken as proof that a file was written.
  if (!fs::is_regular_file(output, ec)) return std::unexpected(std::string("ffmpeg remux 未生成输出文件"));
  return {};
}

std::expected<void, std::string> remux_audio_to_pcm_wav_with_options(const fs::path& input, const fs::path& output,
                                                                     seconds timeout, bool keep_channels) {
  return remux_with_program(base::bundled_assets::resolve_bundled_ffmpeg(), input, output, timeout, keep_channels);
}

}  // namespace kerno::audio::peaks::ffmpeg
