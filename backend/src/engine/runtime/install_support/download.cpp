/*
 * Reads manifest text from a URL or local path, and brings a runtime archive into its part file
 * from a list of sources. download_artifact prepares the downloads folder, drops part files that
 * do not fit the component, then tries each source through download_http or copy_local until one
 * succeeds or the user cancels. The part file and its resume record on disk are the state shared
 * between attempts, so a later HTTP source can continue where an earlier one stopped. The finished
 * part file is not hashed here; that is left to the caller.
 */
#include "engine/runtime/install_support/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "engine/runtime/install_support/download_resume.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/manifest/components.hpp"
#include "utils/http.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::runtime::install_support::download {

namespace {

namespace http = utils::http;

// Used both for connecting and for the whole manifest request, so a stalled server holds the
// caller for about ten seconds at most.
constexpr std::chrono::seconds kManifestTimeout{10};

std::string too_large_text() { return fmt::format("manifest_read_failed: manifest larger than {} bytes", kManifestTextLimit); }

// Compares the bytes with their repaired form: any invalid sequence makes the two differ, so the
// text is refused rather than silently altered.
std::expected<std::string, std::string> checked_text(std::string bytes) {
  if (utils::text::to_valid_utf8(bytes) != bytes)
    return std::unexpected(std::string("manifest_read_failed: stream did not contain valid UTF-8"));
  return bytes;
}

// Collects the body through the chunk callback so that the size limit applies while data arrives,
// not after the whole body is in memory.
std::expected<std::string, std::string> fetch_text(std::string_view url) {
  auto client = http::build_http_client(true, {.connect = kManifestTimeout, .total = kManifestTimeout});
  if (!client) return std::unexpected(fmt::format("manifest_client_build_failed: {}", client.error()));
  http::HttpRequest request{.url = std::string(url)};
  std::string body;
  bool too_large = false;
  request.on_body_chunk = [&](const http::HttpResponse& head, std::string_view chunk) {
    if (!head.ok()) return true;  // the status decides; the body is not needed
    // Tested before appending, so body never grows past the limit; a body of exactly the limit is
    // accepted.
    if (body.size() + chunk.size() > kManifestTextLimit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto response = (*client)->send(request);
  // Checked before the response, because the callback stopped the transfer itself and the
  // resulting error would hide the real reason.
  if (too_large) return std::unexpected(too_large_text());
  if (!response) {
    // An error while reading the body counts as a read failure; other transport errors count as a
    // fetch failure.
    if (response.error().kind == http::HttpErrorKind::Body)
      return std::unexpected(fmt::format("manifest_read_failed: {}", response.error().message));
    return std::unexpected(fmt::format("manifest_fetch_failed: {}", response.error().message));
  }
  if (!response->ok()) return std::unexpected(fmt::format("manifest_http_{}", response->status));
  return checked_text(std::move(body));
}

std::expected<std::string, std::string> read_local_text(std::string_view path) {
  std::error_code ec;
  // Opening a directory as a stream can succeed on Linux and fail only on reading, so it is
  // refused here with a clear message.
  if (std::filesystem::is_directory(std::filesystem::path(path), ec))
    return std::unexpected(fmt::format("manifest_read_failed: {}", std::strerror(EISDIR)));
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return std::unexpected(fmt::format("manifest_read_failed: {}", std::strerror(errno)));
  // One byte more than the limit is requested: a file of exactly the limit passes, while a longer
  // one fills the extra byte and is refused without being read whole.
  std::string bytes(kManifestTextLimit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the end and fail flags, which is normal here; only bad()
  // means a real read error. gcount() then gives the true length.
  if (in.bad()) return std::unexpected(fmt::format("manifest_read_failed: {}", std::strerror(errno)));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kManifestTextLimit) return std::unexpected(too_large_text());
  return checked_text(std::move(bytes));
}

}  // namespace

std::expected<std::string, std::string> read_text_source(std::string_view source) {
  if (source.starts_with("http://") || source.starts_with("https://")) return fetch_text(source);
  if (source.starts_with("file://")) source.remove_prefix(7);
  return read_local_text(source);
}

namespace {

namespace fs = std::filesystem;
namespace resume = install_support::download_resume;
using manifest::types::RuntimeComponent;

constexpr std::chrono::seconds kArtifactConnectTimeout{10};
// Covers one whole request, connection and body together, so each source and each restart gets its
// own half hour.
constexpr std::chrono::seconds kArtifactTotalTimeout{1800};
constexpr std::size_t kCopyBlock = 1024 * 1024;

// A null flag means the caller offers no cancellation.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

// Stops at the largest value instead of wrapping, so a huge Content-Length cannot turn into a
// small total or slip under the declared size.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A missing or unreadable file counts as 0 bytes, which download_http takes as a fresh start.
std::uint64_t file_length(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// A source as failure texts show it: URLs without user information, query or fragment.
std::string source_for_text(const std::string& source) {
  if (source.starts_with("http://") || source.starts_with("https://")) return utils::url::endpoint_for_log(source);
  return source;
}

// download_http recognises this failure by the start of its text, "artifact_stream_failed: more
// bytes"; change both together.
std::string too_long_text(std::uint64_t declared) {
  return fmt::format("artifact_stream_failed: more bytes than the declared {}", declared);
}

// One part file being written; closed on every path.
class PartFile {
 public:
  ~PartFile() { close(); }
  // Creates the folder if needed, then either appends to the existing bytes or truncates the file.
  // The failure code tells the two modes apart. Call it once per object: a second call would
  // overwrite fd_ without closing the first descriptor.
  std::expected<void, std::string> open(const fs::path& path, bool append) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("artifact_create_failed: {}", ec.message()));
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd_ < 0)
      return std::unexpected(fmt::format("{}: {}", append ? "artifact_open_failed" : "artifact_create_failed",
                                         std::strerror(errno)));
    return {};
  }
  std::expected<void, std::string> write(std::string_view bytes) {
    if (auto ok = utils::whole_file::write_all(fd_, bytes); !ok)
      return std::unexpected(fmt::format("artifact_write_failed: {}", ok.error()));
    return {};
  }
  bool is_open() const { return fd_ >= 0; }
  // May be called repeatedly: resetting fd_ keeps the destructor from closing a number that may
  // since belong to another file.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What one attempt at one source needs. It holds references and a raw pointer, so it must not
// outlive the download_artifact call that built it.
struct Transfer {
  const RuntimeComponent& component;
  const std::string& source;
  const resume::DownloadPaths& paths;
  const std::atomic<bool>* cancel;
  const ProgressSink& progress;
  std::optional<std::uint64_t> declared() const { return component.artifact.size_bytes; }
};

// The whole value must be a decimal number that fits 64 bits. "1000" gives 1000, while "1000,
// 1000" or an overflowing number gives none, and the total then stays as it was.
std::optional<std::uint64_t> content_length(const utils::http::HttpResponse& head) {
  auto value = head.header("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Runs one source to its end. Each pass of the loop sends one request, and the callback writes the
// body to the part file as it arrives. A second pass happens only after a 416 answer that forces a
// restart from zero. On most failures the part file stays, so the next source can resume from it.
std::expected<void, std::string> download_http(const Transfer& t) {
  auto client = utils::http::build_http_client(true, {.connect = kArtifactConnectTimeout, .total = kArtifactTotalTimeout});
  if (!client) return std::unexpected(fmt::format("artifact_client_build_failed: {}", client.error()));
  // The offset comes from the file's real length, not from the resume record, so it matches what
  // was actually written even after a crash.
  std::uint64_t resume_from = file_length(t.paths.part);
  if (resume_from > 0)
    t.progress(fmt::format("正在从断点续传本机语音识别组件（已下载 {} MB）…", resume_from / 1'048'576), resume_from,
               t.declared());
  // Lives outside the loop so that a server answering 416 again ends the attempt instead of
  // looping forever.
  bool restarted_after_416 = false;
  for (;;) {
    utils::http::HttpRequest request{.url = t.source};
    // With 400 bytes present this sends "bytes=400-", asking for everything from the 401st byte
    // on.
    if (resume_from > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", resume_from));
    PartFile part;
    // Empty until begin has seen the answer; the code after send uses this to tell "no answer at
    // all" from "an answer with an error status".
    std::optional<long> status;
    std::optional<std::uint64_t> total = t.declared();
    std::uint64_t downloaded = resume_from;
    bool resumed = resume_from > 0;
    // Set by the callback when it stops the transfer for a reason of its own, which then takes
    // precedence over the client's error.
    std::optional<std::string> failure;

    // Decides, at the first body bytes or at the end, what the answer means for the part file.
    auto begin = [&](const utils::http::HttpResponse& head) -> bool {
      status = head.status;
      if (head.status == 416 || !head.ok()) return false;
      if (auto length = content_length(head))
        total = head.status == 206 ? saturating_add(resume_from, *length) : *length;
      if (head.status == 200 && resume_from > 0) {  // the server ignored the range
        // The body now starts at byte 0, so appending it to the old bytes would corrupt the
        // archive. Zeroing resume_from also makes the open below truncate.
        resume::clear_resume_artifacts(t.paths.part, t.paths.meta);
        resume_from = downloaded = 0;
        resumed = false;
      }
      if (auto opened = part.open(t.paths.part, resume_from > 0); !opened) {
        failure = opened.error();
        return false;
      }
      return true;
    };
    request.on_body_chunk = [&](const utils::http::HttpResponse& head, std::string_view chunk) {
      // The first chunk triggers begin exactly once; a refused status returns false here, so an
      // error page never reaches the part file.
      if (!status && !begin(head)) return false;
      if (!part.is_open()) return false;
      // Tested before the chunk is written. The chunk is dropped, but the bytes already on disk
      // and the refreshed record let a later run resume.
      if (cancelled(t.cancel)) {
        auto saved = resume::write_resume_meta(t.paths.meta, t.component, t.source, total);
        failure = saved ? std::string("cancelled") : saved.error();
        return false;
      }
      // Also tested before writing: with 1000 declared and 900 present, a 200-byte chunk is
      // refused and the file stays at 900.
      if (t.declared() && saturating_add(downloaded, chunk.size()) > *t.declared()) {
        failure = too_long_text(*t.declared());
        return false;
      }
      if (auto written = part.write(chunk); !written) {
        failure = written.error();
        return false;
      }
      downloaded = saturating_add(downloaded, chunk.size());
      // The record is refreshed after each written chunk, so an abrupt stop leaves a part file
      // with a record that identifies it.
      if (auto saved = resume::write_resume_meta(t.paths.meta, t.component, t.source, total); !saved) {
        failure = saved.error();
        return false;
      }
      t.progress(resumed ? "正在断点续传本机语音识别组件…" : "正在下载本机语音识别组件…", downloaded, total);
      return true;
    };

    auto response = (*client)->send(request);
    if (failure) {
      part.close();
      // Bytes from a source that sends too much are not a trustworthy prefix, so the next source
      // starts from nothing. Other failures keep the part file.
      if (failure->starts_with("artifact_stream_failed: more bytes")) resume::clear_resume_artifacts(t.paths.part, t.paths.meta);
      return std::unexpected(std::move(*failure));
    }
    // No answer reached the callback, for example when the connection failed; the part file is
    // untouched.
    if (!response && !status) return std::unexpected(fmt::format("artifact_fetch_failed: {}", response.error().message));
    // The connection broke in mid-body. If the part file never opened, the callback stopped on a
    // refused status, which is handled below.
    if (!response && part.is_open())
      return std::unexpected(fmt::format("artifact_stream_failed: {}", response.error().message));
    // An answer without a body never calls the callback, so begin runs here. A false result
    // without a failure is only a refused status.
    if (response && !status && !begin(*response) && failure) return std::unexpected(std::move(*failure));

    if (*status == 416) {
      // Nothing is left to request: with 1000 bytes declared and 1000 present, "bytes=1000-" is
      // out of range, so the part file is already complete.
      if (t.declared() && resume_from >= *t.declared())
        return resume::write_resume_meta(t.paths.meta, t.component, t.source, t.declared());
      if (restarted_after_416) return std::unexpected(std::string("artifact_http_416"));
      restarted_after_416 = true;
      resume::clear_resume_artifacts(t.paths.part, t.paths.meta);
      resume_from = 0;
      continue;
    }
    if (*status < 200 || *status > 299) return std::unexpected(fmt::format("artifact_http_{}", *status));
    part.close();
    return resume::write_resume_meta(t.paths.meta, t.component, t.source, total);
  }
}

// Copies from the start each time: the part file is truncated, so bytes left by an earlier source
// are replaced rather than resumed.
std::expected<void, std::string> copy_local(const Transfer& t, const fs::path& from) {
  std::error_code ec;
  const auto length = fs::file_size(from, ec);
  if (ec) return std::unexpected(fmt::format("artifact_stat_failed: {}", ec.message()));
  // Refused before the part file is opened, so bytes from an earlier source survive an oversized
  // local file.
  if (t.declared() && length > *t.declared()) return std::unexpected(too_long_text(*t.declared()));
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(fmt::format("artifact_open_failed: {}", std::strerror(errno)));
  std::unique_ptr<int, void (*)(int*)> closer(&in, [](int* fd) { ::close(*fd); });
  PartFile part;
  if (auto opened = part.open(t.paths.part, false); !opened) return opened;
  std::vector<char> buffer(kCopyBlock, '\0');
  std::uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("artifact_read_failed: {}", std::strerror(errno)));
    if (n == 0) return {};
    if (auto written = part.write({buffer.data(), static_cast<std::size_t>(n)}); !written) return written;
    copied = saturating_add(copied, static_cast<std::uint64_t>(n));
    if (auto saved = resume::write_resume_meta(t.paths.meta, t.component, t.source, length); !saved) return saved;
    t.progress("正在复制本机语音识别组件…", copied, length);
    // Checked after each block, the last one included, so a cancel during the final block still
    // reports "cancelled".
    if (cancelled(t.cancel)) return std::unexpected(std::string("cancelled"));
  }
}

}  // namespace

std::expected<void, std::string> download_artifact(const fs::path& app_data_root, const RuntimeComponent& component,
                                                   const fs::path& target, const std::atomic<bool>* cancel,
                                                   const ProgressSink& progress) {
  const fs::path downloads = resume::downloads_dir(app_data_root);
  const resume::DownloadPaths paths = resume::artifact_download_paths_in(downloads, component);
  // The part file's name is derived from the component, and resume and cleanup both rely on that
  // name. A caller passing another path would look for the archive where it is never written.
  if (target.lexically_normal() != paths.part.lexically_normal())
    return std::unexpected(fmt::format("artifact_target_mismatch:{}:{}", target.string(), paths.part.string()));
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) return std::unexpected(fmt::format("artifact_downloads_dir_failed: {}", ec.message()));
  // Cleanup spares this component's own pair; the next call then decides whether that pair may be
  // resumed. Both must run before a transfer measures the part file.
  resume::gc_stale_download_parts_in(downloads, paths.part, paths.meta);
  resume::ensure_resume_compatible(paths.part, paths.meta, component);
  const std::vector<std::string> sources = manifest::components::artifact_sources(component);
  if (sources.empty()) return std::unexpected(std::string("artifact_fetch_failed"));

  std::string last_failure;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (cancelled(cancel)) return std::unexpected(std::string("cancelled"));
    // The counter leaves out the main source: with three sources, the second shows 1/2 and the
    // third 2/2.
    if (i > 0)
      progress(fmt::format("主下载源失败，正在尝试镜像源 {}/{}（保留已下载字节）…", i, sources.size() - 1),
               file_length(paths.part), component.artifact.size_bytes);
    if (cancelled(cancel)) return std::unexpected(std::string("cancelled"));
    const std::string& source = sources[i];
    const Transfer transfer{component, source, paths, cancel, progress};
    std::expected<void, std::string> result;
    if (source.starts_with("http://") || source.starts_with("https://"))
      result = download_http(transfer);
    else
      result = copy_local(transfer, std::string_view(source).starts_with("file://") ? source.substr(7) : source);
    if (result) return {};
    // Cancelling ends the whole download; otherwise the loop would go on to the next mirror. The
    // code is returned bare, without a source in front.
    if (result.error() == "cancelled") return result;
    last_failure = fmt::format("{}: {}", source_for_text(source), result.error());
  }
  return std::unexpected(std::move(last_failure));
}

std::expected<void, std::string> download_component_artifact(base::AppHandle& app, const fs::path& app_data_root,
                                                             const RuntimeComponent& component, const fs::path& target,
                                                             const std::atomic<bool>* cancel) {
  // The callback captures app and component by reference, which is sound because download_artifact
  // uses it only during this call.
  return download_artifact(app_data_root, component, target, cancel,
                           [&app, &component](const std::string& message, std::uint64_t downloaded,
                                              std::optional<std::uint64_t> total) {
                             installer::progress::update_progress(app, "downloading", message, component.version,
                                                                  downloaded, total, std::nullopt);
                           });
}

}  // namespace kerno::engine::runtime::install_support::download
