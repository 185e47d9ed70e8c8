/*
 * Looks for a newer release at the configured endpoints and replaces the install folder with a
 * signed archive. The check yields an offer, nothing when the program is up to date, or an error;
 * the offer is then handed to the install step. That step downloads into memory, verifies the
 * signature, unpacks in a staging folder beside the install and swaps the two folders in one
 * rename. Until that rename succeeds the installed program is untouched, and the staging folder is
 * removed on each way out once it exists.
 */
#include "updater/self_update.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "updater/minisign.hpp"
#include "utils/process.hpp"
#include "utils/url.hpp"
#include "utils/whole_file.hpp"

namespace kerno::updater {
namespace fs = std::filesystem;
namespace {

// Update archives are read whole for the signature check.
constexpr std::size_t kArchiveLimitBytes = 1024ull * 1024 * 1024;
constexpr std::chrono::minutes kDownloadTimeout{30};
constexpr std::chrono::minutes kUnpackTimeout{5};

// The HTTP client's own text, marked as a network failure so the front end's key words find it.
std::string transport_error_text(const utils::http::HttpError& error) {
  return fmt::format("network error: {}", error.message);
}

// A URL that cannot be parsed counts as not https.
bool is_https(std::string_view url) {
  auto parsed = utils::url::Url::parse(url);
  return parsed && parsed->scheme() == "https";
}

// A private folder beside the install folder, so the final rename stays on one file system.
std::expected<fs::path, std::string> make_staging_dir(const fs::path& install_dir) {
  // For /opt/app the pattern is /opt/.app.update-XXXXXX. mkdtemp replaces the X characters in
  // place, so the string must be writable and afterwards holds the real name.
  std::string pattern = (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(kMoveFailed));
  return fs::path(pattern);
}

// Deletes the staging folder when the install step ends. After a successful swap this also deletes
// the old program, which then lies inside it. Errors go into the error code because an exception
// must not leave a destructor.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

std::expected<std::string, std::string> download(const utils::http::HttpClient& client, const std::string& url) {
  std::string bytes;
  utils::http::HttpRequest request{.url = url};
  request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadTimeout);
  request.on_body_chunk = [&bytes](const utils::http::HttpResponse& head, std::string_view chunk) {
    // The body of an error reply is not collected, but reading goes on so that the status can be
    // reported below.
    if (!head.ok()) return true;
    // The size is tested before appending, so the buffer never grows past the limit.
    if (bytes.size() + chunk.size() > kArchiveLimitBytes) return false;
    bytes.append(chunk);
    return true;
  };
  auto response = client.send(request);
  if (!response) return std::unexpected(transport_error_text(response.error()));
  if (!response->ok()) return std::unexpected(fmt::format("Download request failed with status: {}", response->status));
  return bytes;
}

// The program folder inside an unpacked archive: its single top folder, or the root itself.
std::optional<fs::path> program_folder(const fs::path& root, const std::string& program_name) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) entries.push_back(entry.path());
  // An archive with the single folder app-2/ gives that folder; one with several entries at the
  // top gives the root. symlink_status does not follow links, so a single link is not taken for
  // the folder.
  fs::path folder = entries.size() == 1 && fs::is_directory(fs::symlink_status(entries[0], ec)) ? entries[0] : root;
  // The program must be a regular file under its expected name; a symbolic link is refused.
  if (!fs::is_regular_file(fs::symlink_status(folder / program_name, ec))) return std::nullopt;
  return folder;
}

}  // namespace

// Endpoints are asked in order, and the first one that gives a 204 or a readable manifest settles
// the result. Transport errors, bad statuses and unreadable manifests move on to the next
// endpoint. The last recorded error is returned when none is left.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdateSettings& settings,
                                                                         const utils::http::HttpClient& client,
                                                                         std::chrono::milliseconds timeout) {
  std::optional<std::string> last_error;
  for (const auto& endpoint : settings.endpoints) {
    // An endpoint without https ends the whole check instead of being skipped, though earlier
    // endpoints may already have been asked.
    if (!is_https(endpoint)) return std::unexpected(std::string(kInsecureEndpoint));
    utils::http::HttpRequest request{.url = endpoint, .headers = {{"Accept", "application/json"}}};
    request.total_timeout = timeout;
    auto response = client.send(request);
    if (!response) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: {}", utils::url::url_for_log(endpoint), response.error().message));
      last_error = transport_error_text(response.error());
      continue;
    }
    // 204 means no update, and later endpoints are not asked.
    if (response->status == 204) return std::nullopt;
    if (!response->ok()) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: status {}", utils::url::url_for_log(endpoint), response->status));
      // A bad status is logged but not recorded, so if each endpoint answers 404 the caller gets
      // kNoValidRelease.
      continue;
    }
    auto manifest = parse_update_manifest(response->body);
    if (!manifest) {
      if (settings.log) settings.log(fmt::format("ERROR updater check {}: {}", utils::url::url_for_log(endpoint), manifest.error()));
      last_error = manifest.error();
      continue;
    }
    // An equal or older version makes no offer, so a downgrade is never proposed.
    if (!(manifest->version > settings.running)) return std::nullopt;
    auto release = pick_release(*manifest, settings.platform_keys);
    if (!release) return std::unexpected(release.error());
    return UpdateOffer{.version = manifest->version_text, .notes = manifest->notes, .pub_date = manifest->pub_date,
                       .release = std::move(*release)};
  }
  return std::unexpected(last_error.value_or(std::string(kNoValidRelease)));
}

// Follows the kernel's link to the running binary. When it cannot be read the path is empty, which
// is_replaceable_install refuses.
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
  // The parent must be writable too, since the staging folder is created there and the swap
  // changes its entries.
  return ::access(install_dir.c_str(), W_OK) == 0 && ::access(install_dir.parent_path().c_str(), W_OK) == 0;
}

// The order matters: the folder, URL and key are checked before the download, and the signature
// before anything is written to disk or given to tar.
std::expected<void, std::string> download_and_install(const UpdateSettings& settings, const UpdateOffer& offer,
                                                       const utils::http::HttpClient& client,
                                                       const fs::path& install_dir, const std::string& program_name) {
  if (!is_replaceable_install(install_dir)) return std::unexpected(std::string(kUnsupported));
  if (!is_https(offer.release.url)) return std::unexpected(std::string(kInsecureEndpoint));
  auto key = minisign::decode_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto archive = download(client, offer.release.url);
  if (!archive) return std::unexpected(archive.error());
  // The signature covers the archive bytes in memory, the same ones written to the staging folder
  // below.
  if (auto verified = minisign::verify(*key, *archive, offer.release.signature); !verified)
    return std::unexpected(verified.error());

  auto staging = make_staging_dir(install_dir);
  if (!staging) return std::unexpected(staging.error());
  // Declared before the first step that can fail inside the folder, so each return from here on
  // removes it.
  RemoveOnExit cleanup{*staging};
  const fs::path archive_path = *staging / "update.tar.gz";
  const fs::path unpacked = *staging / "unpacked";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec || !utils::whole_file::replace_private_file(archive_path, *archive)) return std::unexpected(std::string(kMoveFailed));
  // With --no-same-owner the unpacked files belong to the user running the update, not to the
  // owner recorded in the archive.
  auto tar = utils::process::run_captured(
      {"/usr/bin/tar", "-xzf", archive_path.string(), "-C", unpacked.string(), "--no-same-owner"},
      std::chrono::duration_cast<std::chrono::milliseconds>(kUnpackTimeout));
  // Either tar could not be run to its end, with the reason in the error, or it exited with a
  // failure and its error output is logged.
  if (!tar || !tar->status.success()) {
    if (settings.log) settings.log(fmt::format("ERROR updater unpack: {}", tar ? tar->err : tar.error()));
    return std::unexpected(std::string(kMoveFailed));
  }
  auto folder = program_folder(unpacked, program_name);
  if (!folder) {
    if (settings.log) settings.log(fmt::format("ERROR updater unpack: the archive holds no {}", program_name));
    return std::unexpected(std::string(kMoveFailed));
  }
  // One atomic swap: the install folder path names the new program, the old one moves to staging.
  if (::renameat2(AT_FDCWD, folder->c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    if (settings.log) settings.log(fmt::format("ERROR updater replace: {}", std::strerror(errno)));
    return std::unexpected(std::string(kMoveFailed));
  }
  if (settings.log) settings.log(fmt::format("INFO updater installed version={}", offer.version));
  // On the way out the staging folder goes, and with it the previous program that the exchange put
  // there.
  return {};
}

}  // namespace kerno::updater
