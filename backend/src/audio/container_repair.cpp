/*
 * Finds audio files that the decoder can't read or whose WAV sizes run past the end, and repairs
 * them with the smallest change that works. The file is probed, its size fields are patched if it
 * is a PCM WAV, and it is probed again; only then does ffmpeg rebuild it into a scratch file that
 * is renamed into place. For files known to the database, a callback moves the rows before the
 * original is deleted. A mutex per path keeps two repairs in this process off the same file.
 */
#include "audio/container_repair.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "audio/ffmpeg_reader.hpp"
#include "audio/module_api.hpp"
#include "audio/peaks/ffmpeg.hpp"
#include "base/desktop_log.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/little_endian.hpp"
#include "utils/text.hpp"

namespace kerno::audio::container_repair {

namespace fs = std::filesystem;
namespace ffmpeg = peaks::ffmpeg;
using utils::read_le;

namespace {

bool valid_utf8(const std::string& s) { return utils::text::to_valid_utf8(s) == s; }

std::string label_of(const fs::path& p) {
  std::string name = p.filename().string();
  return valid_utf8(name) && !name.empty() ? name : "audio";
}

std::string stem_of(const fs::path& p) {
  std::string stem = p.stem().string();
  return valid_utf8(stem) ? stem : "audio";
}

void log_line(const DbState* state, const std::string& message) {
  if (state) base::desktop_log::append_desktop_log_line(state->app_data_root, message);
}

std::string errno_text() { return std::strerror(errno); }

// ---- RIFF/WAVE layout ----

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Loops because pread may return fewer bytes than asked. Reaching the end of the file early counts
// as failure, as does an error other than an interrupted call.
bool read_exact(int fd, void* buf, std::size_t n, std::uint64_t at) {
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_u32(int fd, std::uint64_t at, std::uint32_t v) {
  // RIFF numbers are little-endian, so the bytes are laid out by hand: 956 (0x03BC) is written as
  // BC 03 00 00.
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return ::pwrite(fd, b, 4, static_cast<off_t>(at)) == 4;
}

struct WavLayout {
  std::uint64_t length = 0;
  std::uint32_t riff_size = 0;
  std::uint64_t riff_end = 0;
  bool fmt_pcm = false;  // a PCM (or extensible) fmt chunk came before the data chunk
  // data_offset is where the chunk's eight-byte header begins and data_start is just after it.
  // data_end comes from the declared size, so it may lie past the end of the file.
  std::uint64_t data_offset = 0, data_start = 0, data_end = 0;
  bool data_overruns() const { return data_end > riff_end; }
  // The RIFF size leaves out the first eight bytes: a 1000-byte file should say 992, and 993
  // already overruns.
  bool riff_overruns() const { return std::uint64_t(riff_size) + 8 > length; }
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The chunks of a RIFF/WAVE file up to its data chunk; none when the file is not one, or
// no data chunk comes inside the RIFF size. `strict_fmt` gives up on a fmt chunk that is
// short, overruns the file or is not PCM, as the header repair must.
std::expected<std::optional<WavLayout>, std::string> read_wav_layout(int fd, std::uint64_t length, bool strict_fmt) {
  WavLayout w;
  w.length = length;
  // 44 bytes is the least a usable header takes: 12 for RIFF, 24 for a fmt chunk and 8 for the
  // data chunk's header.
  if (length <= 43) return std::nullopt;
  unsigned char head[12];
  if (!read_exact(fd, head, 12, 0)) return std::unexpected(fmt::format("读取 RIFF 头失败: {}", errno_text()));
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  w.riff_size = read_le<std::uint32_t>(head + 4);
  if (w.riff_size == 0) return std::nullopt;
  // Capped at the file's length, so one comparison with riff_end catches data that overruns either
  // the RIFF size or the file.
  w.riff_end = std::min<std::uint64_t>(std::uint64_t(w.riff_size) + 8, length);
  if (w.riff_end < 20) return std::nullopt;
  bool fmt_seen = false;
  std::uint64_t o = 12;
  for (;;) {
    unsigned char ch[8];
    if (!read_exact(fd, ch, 8, o)) return std::nullopt;
    std::uint32_t size = read_le<std::uint32_t>(ch + 4);
    std::uint64_t start = o + 8, end = saturating_add(start, size);
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      // A body is read only if it ends inside the file, which also bounds the allocation below by
      // the file's length.
      if (size < 16 || end > length) {
        if (strict_fmt) return std::nullopt;
      } else {
        std::string body(size, '\0');
        if (!read_exact(fd, body.data(), size, start)) return std::unexpected(fmt::format("读取 fmt 失败: {}", errno_text()));
        const auto tag = read_le<std::uint16_t>(reinterpret_cast<const unsigned char*>(body.data()));
        fmt_seen = true;
        // Tag 1 is plain PCM. 0xFFFE is the extensible format, whose fmt body takes 40 bytes.
        w.fmt_pcm = tag == 1 || (tag == 0xFFFE && size >= 40);
        if (!w.fmt_pcm && strict_fmt) return std::nullopt;
      }
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!fmt_seen && strict_fmt) return std::nullopt;
      w.data_offset = o;
      w.data_start = start;
      w.data_end = end;
      return w;
    }
    // Chunks are padded to an even length: one of size 5 at offset 12 ends at 25, so the next
    // begins at 26.
    std::uint64_t next = saturating_add(end, size % 2);
    // Requires the walk to move forward and a whole chunk header to fit before riff_end; otherwise
    // there is no data chunk to find.
    if (next <= o || saturating_add(next, 8) > w.riff_end) return std::nullopt;
    o = next;
  }
}

// ---- in-process serialisation of repairs per path ----

std::shared_ptr<std::mutex> repair_mutex_for(const fs::path& audio) {
  static std::mutex guard;
  // Weak pointers let a mutex go once no repair holds it; each call sweeps the expired entries, so
  // the map doesn't grow with every file ever repaired.
  static std::map<std::string, std::weak_ptr<std::mutex>> by_path;
  std::error_code ec;
  // Resolving the path makes different spellings of one file, or a symlink to it, share a mutex.
  fs::path key = fs::weakly_canonical(fs::absolute(audio, ec), ec);
  std::lock_guard lock(guard);
  for (auto it = by_path.begin(); it != by_path.end();) it = it->second.expired() ? by_path.erase(it) : std::next(it);
  auto& slot = by_path[key.string()];
  auto m = slot.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    slot = m;
  }
  return m;
}

constexpr std::string_view kScratchMarker = ".normalize-tmp";

fs::path unique_scratch_path(const fs::path& dir, const std::string& stem) {
  static std::atomic<std::uint64_t> counter{0};
  // The process id separates programs and the counter separates calls, giving names such as
  // talk.normalize-tmp-4242-0.wav. cleanup_normalize_artifacts searches for this pattern, so the
  // two must change together.
  return dir / fmt::format("{}{}-{}-{}.wav", stem, kScratchMarker, ::getpid(), counter.fetch_add(1));
}

}  // namespace

// The error text matters beyond display: normalize_project_audio_in_place passes it to the check
// that decides whether a remux is tried.
std::expected<void, std::string> probe_decoder_readable(const fs::path& audio) {
  auto reader = ffmpeg_reader::AudioReader::open(audio);
  if (!reader) return std::unexpected(ffmpeg_reader::open_failure_text(reader.error(), "无法读取编解码参数"));
  if (reader->index_points_past_end())
    return std::unexpected(std::string("探测音频格式失败: 容器的样本索引超出文件末尾（文件被截断）"));
  // The decoders accept RIFF and data sizes that overrun the file; the repair depends on
  // noticing them.
  auto overrun = wav_size_overrun(audio);
  if (!overrun) return std::unexpected(overrun.error());
  if (*overrun) return std::unexpected(std::string("探测音频格式失败: RIFF 头的大小字段超出文件长度"));
  return {};
}

std::expected<std::optional<WavSizeOverrun>, std::string> wav_size_overrun(const fs::path& audio) {
  Fd fd(::open(audio.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return std::unexpected(fmt::format("打开音频失败: {}", errno_text()));
  // The lenient mode lets WAV files that aren't PCM be checked too, although the header repair
  // won't touch them.
  auto layout = read_wav_layout(fd.get(), static_cast<std::uint64_t>(st.st_size), false);
  if (!layout || !*layout) return std::nullopt;
  const WavLayout& w = **layout;
  if (!w.riff_overruns() && !w.data_overruns()) return std::nullopt;
  return WavSizeOverrun{w.riff_overruns(), w.length, w.riff_size, w.riff_end, w.data_end - w.data_start};
}

std::expected<HeaderRepair, std::string> try_sanitize_pcm_wav_headers(const fs::path& audio) {
  Fd fd(::open(audio.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(fmt::format("打开音频失败: {}", errno_text()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fmt::format("读取音频元数据失败: {}", errno_text()));
  auto layout = read_wav_layout(fd.get(), static_cast<std::uint64_t>(st.st_size), true);
  if (!layout) return std::unexpected(layout.error());
  // The strict layout gives none for anything but a PCM WAV, so other files are left unwritten.
  if (!*layout) return HeaderRepair::NotApplicable;
  const WavLayout& w = **layout;
  if (!w.riff_overruns() && !w.data_overruns()) return HeaderRepair::Intact;
  // Only size fields are rewritten, never samples. The value is capped because the field has 32
  // bits.
  if (w.riff_overruns() && !write_u32(fd.get(), 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(w.length - 8, UINT32_MAX))))
    return std::unexpected(fmt::format("写入 RIFF size 失败: {}", errno_text()));
  // The data size is cut to what lies before riff_end: with riff_end 1000 and data_start 44 it
  // becomes 956.
  if (w.data_overruns() &&
      !write_u32(fd.get(), w.data_offset + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(w.riff_end - w.data_start, UINT32_MAX))))
    return std::unexpected(fmt::format("写入 data size 失败: {}", errno_text()));
  return HeaderRepair::Repaired;
}

std::expected<Normalized, std::string> normalize_project_audio_in_place(const fs::path& audio, const DbState* state,
                                                                        const BeforeOriginalRemoved& before_remove) {
  auto serial = repair_mutex_for(audio);
  std::lock_guard lock(*serial);
  std::error_code ec;
  // Checked under the lock, because a repair that held it before may have rebuilt this file under
  // a .wav name and removed the original.
  if (!fs::is_regular_file(audio, ec)) return std::unexpected(fmt::format("音频不存在: {}", audio.string()));
  // Without the decoders every file would look damaged; say what is missing instead.
  if (!module_api::api()) return std::unexpected(module_api::unavailable_text());

  // A readable file returns with an empty report and is not written to.
  if (probe_decoder_readable(audio)) return Normalized{audio, {}};
  const std::string label = label_of(audio);
  NormalizeReport report;
  auto header = try_sanitize_pcm_wav_headers(audio);
  // A failed header repair is only logged, since the remux may still save the file.
  if (!header) {
    log_line(state, fmt::format("audio_normalize stage=header skip file={} err={}", label, header.error()));
  } else if (*header == HeaderRepair::Repaired) {
    log_line(state, fmt::format("audio_normalize stage=header ok file={}", label));
    report = {"header", true};
  }
  auto readable = probe_decoder_readable(audio);
  if (readable) return Normalized{audio, report};
  const std::string cause = readable.error();
  // Errors that a remux isn't expected to cure end here, with the file still under its own name.
  if (!ffmpeg::decoder_error_eligible_for_ffmpeg_remux(cause))
    return std::unexpected(fmt::format("音频容器损坏且无法自动修复: {}", cause));
  log_line(state, fmt::format("audio_normalize stage=remux start file={} cause={}", label, cause));

  if (!audio.has_parent_path()) return std::unexpected(std::string("音频路径无效"));
  // The scratch file sits in the same folder, so the rename below stays on one file system and
  // swaps the file in at once.
  fs::path scratch = unique_scratch_path(audio.parent_path(), stem_of(audio));
  auto timeout = ffmpeg::remux_timeout_for(audio);
  if (auto r = ffmpeg::remux_audio_to_pcm_wav_with_options(audio, scratch, timeout, true); !r) {
    fs::remove(scratch, ec);
    return std::unexpected(fmt::format("音频容器损坏且自动修复失败（ffmpeg remux）: {}", r.error()));
  }
  // The rebuilt file must pass the same probe before anything replaces the original.
  if (auto p = probe_decoder_readable(scratch); !p) {
    fs::remove(scratch, ec);
    return std::unexpected(fmt::format("音频容器损坏且自动修复失败（remux 后仍不可读）: {}", p.error()));
  }
  fs::path target = audio;
  // talk.mp3 becomes talk.wav beside it, while talk.WAV keeps its name and is replaced by the
  // rename itself.
  if (utils::text::ascii_lower(audio.extension().string()) != ".wav") target.replace_extension("wav");
  fs::rename(scratch, target, ec);
  if (ec) return std::unexpected(fmt::format("写入规范化音频失败: {}", ec.message()));
  if (target != audio) {
    if (before_remove) {
      // The original still exists at this point. If the callback fails, the rebuilt file is
      // removed and the old path stays valid.
      if (auto moved = before_remove(audio, target); !moved) {
        fs::remove(target, ec);
        return std::unexpected(moved.error());
      }
    }
    // symlink_status looks at the link itself, so a link whose target is gone is still removed.
    if (fs::exists(fs::symlink_status(audio, ec))) fs::remove(audio, ec);
  }
  std::string target_name = target.filename().string();
  log_line(state, fmt::format("audio_normalize stage=remux ok file={} timeout_s={}",
                              valid_utf8(target_name) ? target_name : label, timeout.count()));
  return Normalized{target, {"remux", true}};
}

// Adds the database side to the repair. The callback runs only when the rebuilt file has a new
// name; a header patch or a same-name rebuild leaves the rows alone.
std::expected<Normalized, std::string> normalize_stored_audio_in_place(const DbState& state,
                                                                       std::string_view stored_path,
                                                                       const fs::path& resolved) {
  auto move_rows = [&](const fs::path& original, const fs::path& rebuilt) -> std::expected<void, std::string> {
    std::string stored = utils::text::trim(stored_path);
    std::string old_canonical = storage::queries::canonicalize_audio_storage_path(original.string()).value_or(stored);
    auto new_canonical = storage::queries::canonicalize_audio_storage_path(rebuilt.string());
    if (!new_canonical) return std::unexpected(new_canonical.error());
    // Rows keep the form they were stored in: a relative path stays relative.
    std::string new_stored =
        fs::path(stored).is_relative() ? fs::path(stored).replace_extension("wav").string() : *new_canonical;
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    storage::transaction::Transaction tx(**conn);
    auto sql_failure = [](const auto& e) { return std::unexpected(fmt::format("更新音频路径失败: {}", e.message)); };
    // Takes SQLite's write lock at the start, so the updates don't have to upgrade from a read
    // lock midway.
    if (auto b = tx.begin("BEGIN IMMEDIATE"); !b) return sql_failure(b.error());
    constexpr const char* kUpdate = "UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE audio_path = ?3";
    std::int64_t changed = 0;
    auto by_stored = (*conn)->execute(kUpdate, new_stored, storage::queries::now_ms(), stored);
    if (!by_stored) return sql_failure(by_stored.error());
    changed += *by_stored;
    // Rows may hold the path as given or in canonical form, so both are tried. When the two are
    // equal, the second update is skipped.
    if (old_canonical != stored) {
      auto by_canonical = (*conn)->execute(kUpdate, *new_canonical, storage::queries::now_ms(), old_canonical);
      if (!by_canonical) return sql_failure(by_canonical.error());
      changed += *by_canonical;
    }
    // No matching row counts as failure, which makes the caller delete the rebuilt file and keep
    // the original.
    if (changed == 0) {
      auto name = [](const std::string& p) {
        std::string n = fs::path(p).filename().string();
        return valid_utf8(n) ? n : std::string("?");
      };
      base::desktop_log::append_desktop_log_line(state.app_data_root, fmt::format("audio_normalize path_update unmatched old={} new={}",
                                                                      name(old_canonical), name(*new_canonical)));
      return std::unexpected(
          std::string("音频已重封装为 WAV，但数据库路径未更新（未匹配到记录）。请重新导入该文件。"));
    }
    if (auto c = tx.commit(); !c) return sql_failure(c.error());
    return {};
  };
  return normalize_project_audio_in_place(resolved, &state, move_rows);
}

// Deletes the destination itself along with whatever a repair left around it, so it is only for a
// file that is being given up. Files that are already gone cause no error.
void cleanup_normalize_artifacts(const fs::path& destination, const std::optional<fs::path>& normalized) {
  std::error_code ec;
  fs::remove(destination, ec);
  // Compares normalized spellings, so one file written in two ways isn't removed twice.
  if (normalized && normalized->lexically_normal() != destination.lexically_normal()) fs::remove(*normalized, ec);
  if (!destination.has_parent_path()) return;
  std::string stem = destination.stem().string();
  if (!valid_utf8(stem)) return;
  fs::path dir = destination.parent_path();
  fs::remove(dir / fmt::format("{}{}.wav", stem, kScratchMarker), ec);
  // The ending hyphen leads into the process id, so the scan finds scratch files of earlier
  // processes as well as this one.
  std::string prefix = stem + std::string(kScratchMarker) + "-";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Deletion has its own error code; sharing ec would end the loop at the first file that can't
    // be removed.
    std::error_code ignored;
    if (name.starts_with(prefix) && name.ends_with(".wav")) fs::remove(it->path(), ignored);
  }
  // A remux of talk.mp3 ends up as talk.wav, so that name is cleared even when no normalized path
  // was passed.
  fs::path wav = fs::path(destination).replace_extension("wav");
  if (wav != destination) fs::remove(wav, ec);
}

}  // namespace kerno::audio::container_repair
