/*
 * Turns an audio file into its peak level files in a single decoding pass. Each decoded block is
 * mixed to mono and fed to one writer per level, which keeps its min/max columns in memory. Only
 * after the decode has ended and passed its checks are the level files written, followed by the
 * meta file. A writer therefore has to be used in the order feed, finish, write. The optional
 * ownership callback is asked during the decode and before each write, and a negative answer
 * abandons the run.
 */
#include "audio/peaks/generate.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "audio/ffmpeg_reader.hpp"
#include "utils/whole_file.hpp"

namespace kerno::audio::peaks::generate {

namespace fs = std::filesystem;
namespace peaks = audio::peaks;
using ffmpeg_reader::AudioReader;

namespace {

// Buffered bytes that trigger a write. Header and columns are multiples of 4 bytes, so the first
// flush comes at exactly 8192, after 24 header bytes and 2042 columns.
constexpr std::size_t kWriteBuffer = 8192;
constexpr const char* kAbandoned = "peaks 锁已被回收，本次生成放弃写入";

// Lowest byte first, whatever the machine's own order: 48000 (0xBB80) becomes 80 BB 00 00.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::int16_t v) {
  // The unsigned copy has the same bits but shifts without sign extension: -2 becomes FE FF.
  auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

}  // namespace

// NaN is caught first, because converting it to an integer is undefined; the clamp takes care of
// infinities and overshoot. The scale is symmetric, so -1.0 gives -32767 and -32768 does not
// occur. 0.5 gives 16383.5, rounded away from zero to 16384.
std::int16_t peak_value(float v) {
  if (std::isnan(v)) return 0;
  float scaled = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::round(scaled));
}

LevelWriter::LevelWriter(std::uint8_t level, std::uint64_t samples_per_peak)
    : level_(level), samples_per_peak_(samples_per_peak) {}

// Closes the current column. The count of 0 is what makes the next sample start a new one; the
// extremes set here are overwritten by that sample.
void LevelWriter::emit() {
  columns_.emplace_back(peak_value(min_), peak_value(max_));
  count_ = 0;
  min_ = std::numeric_limits<float>::max();
  max_ = -std::numeric_limits<float>::max();
}

// Columns are independent of block borders, as the open one is carried over in the members. With 4
// samples per column, blocks of 3 and 6 samples give two full columns and leave 1 sample open.
void LevelWriter::feed_block(const float* v, std::size_t n) {
  while (n > 0) {
    if (count_ == 0) {
      min_ = max_ = *v;
      ++v;
      --n;
      // Needed for columns of a single sample, which are complete at this point.
      if (++count_ == samples_per_peak_) emit();
      continue;
    }
    // Stops at the end of the block or of the column, whichever comes first, so a column does not
    // take samples of the next.
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, samples_per_peak_ - count_));
    float lo = min_, hi = max_;
    for (std::size_t i = 0; i < take; ++i) {
      // A NaN compares false and leaves the running extremes as they are.
      lo = v[i] < lo ? v[i] : lo;
      hi = v[i] > hi ? v[i] : hi;
    }
    min_ = lo;
    max_ = hi;
    v += take;
    n -= take;
    count_ += take;
    if (count_ == samples_per_peak_) emit();
  }
}

// Keeps the samples of a last, shorter column, which would otherwise be lost. A second call adds
// nothing, since closing the column resets the count.
void LevelWriter::finish() {
  if (count_ > 0) emit();
}

std::expected<void, std::string> LevelWriter::write_dat(const fs::path& level_path, std::uint32_t sample_rate) const {
  std::error_code ec;
  if (level_path.has_parent_path()) fs::create_directories(level_path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // "x_L0.dat" becomes "x_L0.dat.tmp" in the same folder, so the rename below stays within one
  // file system.
  fs::path tmp = fs::path(level_path).replace_extension("dat.tmp");
  // A fresh file, never one another writer still has open under the same name.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string buf;
  buf.reserve(kWriteBuffer + 4);
  // Six 32-bit fields make up the 24 header bytes, in the order of LevelHeader: version, flags,
  // sample rate, samples per pixel, length, channels.
  put32(buf, peaks::kLevelFileVersion);
  put32(buf, 0);
  put32(buf, sample_rate);
  put32(buf, static_cast<std::uint32_t>(std::min<std::uint64_t>(samples_per_peak_, INT32_MAX)));
  put32(buf, static_cast<std::uint32_t>(columns_.size()));
  put32(buf, 1);
  auto flush = [&]() -> std::expected<void, std::string> {
    auto w = utils::whole_file::write_all(fd, buf);
    buf.clear();
    return w;
  };
  for (const auto& [lo, hi] : columns_) {
    put16(buf, lo);
    put16(buf, hi);
    if (buf.size() >= kWriteBuffer) {
      if (auto w = flush(); !w) {
        ::close(fd);
        return w;
      }
    }
  }
  // Writes what is still buffered; for a short file that is everything, header included. The
  // handle is closed before the result is looked at, so both outcomes release it.
  auto w = flush();
  ::close(fd);
  if (!w) return w;
  // Readers see either the old level file or the complete new one. After a failed write the old
  // file is untouched.
  fs::rename(tmp, level_path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<peaks::PeaksGenerationReport, std::string> generate_all_levels_inner(
    const fs::path& audio, const fs::path& folder, std::string_view file_id, bool allow_incomplete,
    const std::optional<fs::path>& fingerprint_of, const StillOwner& still_owner) {
  std::error_code ec;
  if (!fs::is_regular_file(audio, ec)) return std::unexpected(fmt::format("音频文件不存在: {}", audio.string()));
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Taken before decoding: if the file changes meanwhile, the meta keeps the earlier size and
  // time, and a later comparison can notice. `fingerprint_of` lets the meta describe another file
  // than the one decoded.
  auto fingerprint = peaks::audio_file_fingerprint(fingerprint_of.value_or(audio));
  if (!fingerprint) return std::unexpected(fingerprint.error());

  auto reader = AudioReader::open(audio);
  if (!reader) return std::unexpected(ffmpeg_reader::open_failure_text(reader.error(), "无法读取音频编解码参数"));
  const std::uint32_t rate = reader->sample_rate();
  const auto declared = reader->declared_frames();

  std::vector<LevelWriter> writers;
  for (const auto& l : peaks::PEAK_LEVELS) writers.emplace_back(l.level, peaks::samples_per_peak(rate, l.pixels_per_second));
  std::uint64_t frames = 0;
  // The owner is asked once a second of audio, so that a long decode stops soon after it is told.
  std::uint64_t next_owner_check = rate;
  bool abandoned = false;
  std::vector<float> mono;
  auto decoded = reader->decode_all([&](const float* samples, std::size_t count, int channels) {
    const float* values = samples;
    // Samples are interleaved and `count` is per channel. Averaging keeps the range: 0.5 and -0.25
    // give 0.125. Mono input is passed on without a copy.
    if (channels > 1) {
      const float divisor = static_cast<float>(channels);
      mono.resize(count);
      for (std::size_t f = 0; f < count; ++f) {
        const float* group = samples + f * static_cast<std::size_t>(channels);
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += group[c];
        mono[f] = sum / divisor;
      }
      values = mono.data();
    }
    for (auto& w : writers) w.feed_block(values, count);
    frames += count;
    if (still_owner && frames >= next_owner_check) {
      // Counts from the current block, not from the previous mark: at 48000 Hz with blocks of
      // 1024, the checks come at 48128 and 96256 frames.
      next_owner_check = frames + rate;
      abandoned = !still_owner();
    }
    return !abandoned;
  });
  // Tested before the decode result, so a stop asked for by the callback is reported as
  // abandonment whatever the decoder returned.
  if (abandoned) return std::unexpected(std::string(kAbandoned));
  if (!decoded) {
    using Kind = ffmpeg_reader::DecodeFailure::Kind;
    const auto& f = decoded.error();
    switch (f.kind) {
      case Kind::Decoder: return std::unexpected(fmt::format("创建解码器失败: {}", f.detail));
      case Kind::Read: return std::unexpected(fmt::format("读取音频包失败: {}", f.detail));
      case Kind::Decode: return std::unexpected(fmt::format("解码失败: {}", f.detail));
    }
  }
  for (auto& w : writers) w.finish();
  if (frames == 0) return std::unexpected(std::string("音频解码未得到任何样本"));

  const double duration = static_cast<double>(frames) / rate;
  // Both limits must be exceeded, so that small differences on short files pass. 9 of 10 declared
  // seconds pass with a gap of 1 second; 97 of 100 are refused. Without a declared length there is
  // nothing to compare. No level file has been written yet.
  if (!allow_incomplete && declared && std::isfinite(duration)) {
    double expected = static_cast<double>(*declared) / rate;
    if (std::isfinite(expected) && expected > 0 && duration / expected < 0.98 && std::abs(expected - duration) > 1.5)
      return std::unexpected(
          fmt::format("音频解码不完整（{} / {} 样本），已中止 peaks 写入", frames, *declared));
  }

  peaks::PeaksGenerationReport report{*fingerprint, {}, duration, rate};
  for (const auto& w : writers) {
    // Ownership can be lost between two files. Levels already renamed into place stay there, but
    // no meta file is written for them.
    if (still_owner && !still_owner()) return std::unexpected(std::string(kAbandoned));
    if (auto r = w.write_dat(storage::peak_paths::peak_file_path(folder, file_id, w.level()), rate); !r) return std::unexpected(r.error());
    report.generated_levels.push_back(w.level());
  }
  if (still_owner && !still_owner()) return std::unexpected(std::string(kAbandoned));
  // Comes last, so the meta file is only replaced once every level it lists is in place.
  if (auto r = peaks::write_peaks_meta(folder, file_id, report); !r) return std::unexpected(r.error());
  return report;
}

// Uses the declared frame count and decodes nothing: 1440000 frames at 48000 Hz give 30 seconds. A
// missing count or a rate of 0 gives none.
std::optional<double> probe_track_duration_sec(const fs::path& audio) {
  auto reader = AudioReader::open(audio);
  if (!reader) return std::nullopt;
  auto frames = reader->declared_frames();
  if (!frames || reader->sample_rate() == 0) return std::nullopt;
  return static_cast<double>(*frames) / reader->sample_rate();
}

}  // namespace kerno::audio::peaks::generate
