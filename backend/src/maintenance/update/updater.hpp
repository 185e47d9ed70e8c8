#pragma once
// The self-update plugin: the manifest check against the configured endpoints, then download,
// signature check and replacement of the installed program folder in one rename. An install the
// user cannot write (the system package manager's) is not updated in place.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/semver.hpp"
#include "maintenance/update/manifest.hpp"
#include "utils/http.hpp"

namespace kerno::maintenance::update {

inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kInsecureEndpoint = "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";
// The plugin's answer where this install cannot be replaced in place; the front end shows its own text.
inline constexpr std::string_view kUnsupported = "unsupported";
// Beside the program in its folder (and in every update archive): the program's version.
inline constexpr std::string_view kBuildStampFile = "kerno-build-stamp.txt";

struct UpdateSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  base::SemVer running;
  std::vector<std::string> platform_keys{std::string(kPlatformKey)};
  std::function<void(const std::string& line)> log;  // desktop-log lines; none drops them
};

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  PlatformRelease release;
};

// None when the server has nothing newer (a 204, or a version not above the running one).
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdateSettings& settings,
                                                                         const utils::http::HttpClient& client,
                                                                         std::chrono::milliseconds timeout);

// The folder of the running program and whether it may be replaced in place.
std::filesystem::path running_install_dir();
bool is_replaceable_install(const std::filesystem::path& install_dir);

// Removes the private folders beside `install_dir` that downloads ended before their end left
// behind (the one name a download's folder has, no link followed, none a download still holds);
// answers how many.
std::size_t remove_abandoned_downloads(const std::filesystem::path& install_dir);

// Downloads the offer's archive into a private file (never past its declared size, nor past
// 512 MiB whatever it declares; a stalled transfer ends after a minute below 1 KiB/s),
// verifies it and replaces `install_dir` with the archive's program folder (its single top folder,
// or its root), which must hold `program_name` and a build stamp naming the offered version, above
// the running one. Nothing changes on any failure.
std::expected<void, std::string> download_and_install(const UpdateSettings& settings, const UpdateOffer& offer,
                                                       const utils::http::HttpClient& client,
                                                       const std::filesystem::path& install_dir,
                                                       const std::string& program_name);

}  // namespace kerno::maintenance::update
