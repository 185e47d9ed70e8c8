#include "maintenance/update/updater.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "base/module_loader.hpp"
#include "maintenance/update/minisign.hpp"
#include "utils/process.hpp"
#include "utils/url.hpp"
#include "utils/whole_file.hpp"

namespace kerno::maintenance::update {
namespace fs = std::filesystem;
namespace {

// An archive streams to a private file, never past the size its (unsigned) manifest gives, and
// never past this ceiling whatever it gives.
constexpr std::uint64_t kArchiveCeilingBytes = 512ull * 1024 * 1024;
// A download that moves less than this for the period ends as timed out.
constexpr utils::http::HttpRequest::LowSpeedLimit kDownloadLowSpeed{.bytes_per_second = 1024,
                                                                    .period = std::chrono::seconds(60)};
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kManifestLimitBytes = 1024 * 1024;
constexpr std::chrono::minutes kDownloadTimeout{30};
constexpr std::chrono::minutes kUnpackTimeout{5};

// The HTTP client's own text, marked as a network failure so the front end's key words find it.
std::string transport_error_text(const utils::http::HttpError& error) {
  return fmt::format("network error: {}", error.message);
}

bool is_https(std::string_view url) {
  auto parsed = utils::url::Url::parse(url);
  return parsed && parsed->scheme() == "https";
}

// The staging folder's name before mkdtemp's six characters.
std::string staging_prefix(const fs::path& install_dir) { return "." + install_dir.filename().string() + ".update-"; }

bool is_staging_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A private folder beside the install folder, so the final rename stays on one file system,
// locked while this download lasts.
struct StagingDir {
  fs::path path;
  int lock_fd = -1;
  ~StagingDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

std::expected<void, std::string> make_staging_dir(const fs::path& install_dir, StagingDir& staging) {
  std::string pattern = (install_dir.parent_path() / (staging_prefix(install_dir) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(kMoveFailed));
  staging.path = pattern;
  staging.lock_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (staging.lock_fd < 0 || ::flock(staging.lock_fd, LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(std::string(kMoveFailed));
  return {};
}

// Streams the body of `url` into `target` (created here, owner-only), stopping as soon as more
// than `limit` bytes arrive or are announced. Redirects are followed to https only.
std::expected<void, std::string> download_to(const utils::http::HttpClient& client, const std::string& url,
                                             std::uint64_t limit, const fs::path& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(kMoveFailed));
  std::uint64_t received = 0;
  bool too_large = false;
  bool write_failed = false;
  utils::http::HttpRequest request{.url = url};
  request.https_redirects_only = true;
  request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadTimeout);
  request.low_speed = kDownloadLowSpeed;
  request.on_body_chunk = [&](const utils::http::HttpResponse& head, std::string_view chunk) {
    if (received == 0) {
      auto length = head.header("Content-Length");
      std::uint64_t announced = 0;
      if (length && std::from_chars(length->data(), length->data() + length->size(), announced).ec == std::errc() &&
          announced > limit) {
        too_large = true;
        return false;
      }
    }
    received += chunk.size();
    if (received > limit) {
      too_large = true;
      return false;
    }
    if (!head.ok()) return true;  // an error page is counted, not kept
    if (!utils::whole_file::write_all(fd, chunk)) {
      write_failed = true;
      return false;
    }
    return true;
  };
  auto response = client.send(request);
  const bool closed = ::close(fd) == 0;
  if (too_large) return std::unexpected(fmt::format("更新包超过允许的大小（{} 字节），已停止下载。", limit));
  if (write_failed || !closed) return std::unexpected(std::string(kMoveFailed));
  if (!response) return std::unexpected(transport_error_text(response.error()));
  if (!response->ok()) return std::unexpected(fmt::format("Download request failed with status: {}", response->status));
  return {};
}

// The build stamp a program folder carries: its version on the first line.
std::optional<base::SemVer> build_stamp_version(const fs::path& folder) {
  const fs::path stamp = folder / kBuildStampFile;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(stamp, ec)) || fs::file_size(stamp, ec) > 4 * kMaxVersionLength)
    return std::nullopt;
  auto text = utils::whole_file::read_file(stamp);
  if (!text) return std::nullopt;
  std::string_view line = std::string_view(*text).substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.starts_with('v')) line.remove_prefix(1);
  if (line.empty() || line.size() > kMaxVersionLength) return std::nullopt;
  auto version = base::parse_semver(line);
  return version ? std::optional(std::move(*version)) : std::nullopt;
}

// An old signed archive must not pass for a new release: the program inside has to be the
// version the manifest offers, and newer than the running one.
std::expected<void, std::string> check_archive_version(const fs::path& folder, const UpdateOffer& offer,
                                                       const base::SemVer& running) {
  auto stamped = build_stamp_version(folder);
  if (!stamped) return std::unexpected(std::string("更新包缺少有效的版本标记，已拒绝安装。"));
  std::string_view offered_text = offer.version;
  if (offered_text.starts_with('v')) offered_text.remove_prefix(1);
  auto offered = base::parse_semver(offered_text);
  if (!offered || !(*stamped == *offered))
    return std::unexpected(fmt::format("更新包内的版本（{}）与更新清单的版本（{}）不符，已拒绝安装。",
                                       stamped->to_string(), offered_text));
  if (!(*stamped > running))
    return std::unexpected(fmt::format("更新包内的版本（{}）不高于当前版本（{}），已拒绝安装。", stamped->to_string(),
                                       running.to_string()));
  return {};
}

// The program folder inside an unpacked archive: its single top folder, or the root itself.
std::optional<fs::path> program_folder(const fs::path& root, const std::string& program_name) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) entries.push_back(entry.path());
  fs::path folder = entries.size() == 1 && fs::is_directory(fs::symlink_status(entries[0], ec)) ? entries[0] : root;
  if (!fs::is_regular_file(fs::symlink_status(folder / program_name, ec))) return std::nullopt;
  return folder;
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdateSettings& settings,
                                                                         const utils::http::HttpClient& client,
                                                                         std::chrono::milliseconds timeout) {
  std::optional<std::string> last_error;
  for (const auto& endpoint : settings.endpoints) {
    if (!is_https(endpoint)) return std::unexpected(std::string(kInsecureEndpoint));
    utils::http::HttpRequest request{.url = endpoint, .headers = {{"Accept", "application/json"}}};
    request.total_timeout = timeout;
    request.https_redirects_only = true;
    std::string body;
    request.on_body_chunk = [&body](const utils::http::HttpResponse&, std::string_view chunk) {
      if (body.size() + chunk.size() > kManifestLimitBytes) return false;
      body.append(chunk);
      return true;
    };
    auto response = client.send(request);
    if (!response) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: {}", utils::url::url_for_log(endpoint), response.error().message));
      last_error = transport_error_text(response.error());
      continue;
    }
    if (response->status == 204) return std::nullopt;
    if (!response->ok()) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: status {}", utils::url::url_for_log(endpoint), response->status));
      continue;
    }
    auto manifest = parse_update_manifest(body);
    if (!manifest) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: {}", utils::url::url_for_log(endpoint), manifest.error()));
      last_error = manifest.error();
      continue;
    }
    if (!(manifest->version > settings.running)) return std::nullopt;
    auto release = pick_release(*manifest, settings.platform_keys);
    if (!release) return std::unexpected(release.error());
    return UpdateOffer{.version = manifest->version_text, .notes = manifest->notes, .pub_date = manifest->pub_date,
                       .release = std::move(*release)};
  }
  return std::unexpected(last_error.value_or(std::string(kNoValidRelease)));
}

fs::path running_install_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool is_replaceable_install(const fs::path& install_dir) {
  if (install_dir.empty() || !install_dir.is_absolute()) return false;
  // Folders of the system's package manager are never replaced behind its back.
  for (std::string_view managed : {"/usr/", "/bin/", "/sbin/", "/lib/"})
    if (install_dir.string().starts_with(managed) || install_dir.string() + "/" == managed) return false;
  return ::access(install_dir.c_str(), W_OK) == 0 && ::access(install_dir.parent_path().c_str(), W_OK) == 0;
}

std::size_t remove_abandoned_downloads(const fs::path& install_dir) {
  if (install_dir.empty()) return 0;
  const fs::path parent = install_dir.parent_path();
  const std::string prefix = staging_prefix(install_dir);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
    if (is_staging_name(it->path().filename().native(), prefix)) names.push_back(it->path().filename().native());
  std::size_t removed = 0;
  for (const std::string& name : names) {
    // Only a folder itself, never a link's target, and none a download still holds.
    int fd = ::open((parent / name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && fs::remove_all(parent / name, ec) > 0 && !ec) ++removed;
    ::close(fd);
  }
  return removed;
}

std::expected<void, std::string> download_and_install(const UpdateSettings& settings, const UpdateOffer& offer,
                                                       const utils::http::HttpClient& client,
                                                       const fs::path& install_dir, const std::string& program_name) {
  if (!is_replaceable_install(install_dir)) return std::unexpected(std::string(kUnsupported));
  if (!is_https(offer.release.url)) return std::unexpected(std::string(kInsecureEndpoint));
  auto key = minisign::decode_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());

  StagingDir staging;
  if (auto made = make_staging_dir(install_dir, staging); !made) return std::unexpected(made.error());
  const fs::path archive_path = staging.path / "update.tar.gz";
  const fs::path unpacked = staging.path / "unpacked";
  const std::uint64_t limit = std::min(offer.release.size.value_or(kArchiveCeilingBytes), kArchiveCeilingBytes);
  auto downloaded = download_to(client, offer.release.url, limit, archive_path);
  if (!downloaded) return std::unexpected(downloaded.error());
  if (auto verified = minisign::verify_file(*key, archive_path, offer.release.signature); !verified)
    return std::unexpected(verified.error());

  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return std::unexpected(std::string(kMoveFailed));
  auto tar = utils::process::run_captured(
      {"/usr/bin/tar", "-xzf", archive_path.string(), "-C", unpacked.string(), "--no-same-owner"},
      std::chrono::duration_cast<std::chrono::milliseconds>(kUnpackTimeout));
  if (!tar || !tar->status.success()) {
    if (settings.log) settings.log(fmt::format("ERROR updater unpack: {}", tar ? tar->err : tar.error()));
    return std::unexpected(std::string(kMoveFailed));
  }
  auto folder = program_folder(unpacked, program_name);
  if (!folder) {
    if (settings.log) settings.log(fmt::format("ERROR updater unpack: the archive holds no {}", program_name));
    return std::unexpected(std::string(kMoveFailed));
  }
  // The window, the audio code and the libraries loaded on first use are modules beside the
  // program: a folder without one could not open the window, read a recording, and so on.
  for (const char* module : base::module_loader::kModuleFiles) {
    if (std::error_code module_ec; !fs::is_regular_file(fs::symlink_status(*folder / module, module_ec))) {
      if (settings.log) settings.log(fmt::format("ERROR updater unpack: the archive holds no {}", module));
      return std::unexpected(fmt::format("更新包缺少程序组件 {}，已拒绝安装。", module));
    }
  }
  if (auto version = check_archive_version(*folder, offer, settings.running); !version) {
    if (settings.log) settings.log(fmt::format("ERROR updater archive version: offered {}", offer.version));
    return std::unexpected(version.error());
  }
  // One atomic swap: the install folder path names the new program, the old one moves to staging.
  if (::renameat2(AT_FDCWD, folder->c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    if (settings.log) settings.log(fmt::format("ERROR updater replace: {}", std::strerror(errno)));
    return std::unexpected(std::string(kMoveFailed));
  }
  if (settings.log) settings.log(fmt::format("INFO updater installed version={}", offer.version));
  return {};
}

}  // namespace kerno::maintenance::update
