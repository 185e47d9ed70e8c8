#pragma once
// The asset protocol: which local files the page may load (media and waveform peaks only)
// and how a request with an optional byte range is answered.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kerno::bridge::asset_protocol {

// Reasons of `AssetScope::resolve` that are not refusals.
inline constexpr std::string_view kNotFound = "not found";
inline constexpr std::string_view kInvalidPath = "invalid path";  // a NUL byte in it

// Directories (roots) whose "projects" tree is served, and single media files. Grows only.
// Under any root, secrets, preferences, logs and database files are refused, for single
// files too; a root's tree counts only while it resolves inside the root.
class AssetScope {
 public:
  // Allows `<base>/projects/` with its whole subtree; refused when that folder is a link
  // to somewhere outside `base`.
  std::expected<void, std::string> allow_media_tree(const std::filesystem::path& base);
  void allow_file(const std::filesystem::path& file);
  // The canonical path when the file may be served, else the reason it may not.
  std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> bases_;
  std::set<std::filesystem::path> files_;
};

// The process-wide scope.
AssetScope& scope();

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

enum class RangeStatus { None, Satisfiable, Unsatisfiable };

struct ParsedRange {
  RangeStatus status = RangeStatus::None;
  ByteRange range{};
};

// The first "bytes=" range of a Range header against a file of `size` bytes (of several
// ranges only the first is answered); anything malformed is ignored (the whole file is served).
ParsedRange parse_range(std::string_view header, std::uint64_t size);

struct AssetResponse {
  int status = 200;  // 200, 206, 403, 404, 416
  std::filesystem::path file;
  std::string content_type;
  std::uint64_t total_size = 0;
  ByteRange range{};  // the bytes to send
  std::string error;  // body text for refusals
};

// Answers a request for a percent-encoded absolute file path.
AssetResponse serve_asset(std::string_view encoded_path, std::optional<std::string_view> range_header);

// The Content-Range header of a 206 ("bytes 10-19/1000") or 416 ("bytes */1000") answer;
// empty for the others.
std::string content_range(const AssetResponse& response);

// The bytes of the answer's range, read from its file (fewer when the file shrank).
std::string read_range(const AssetResponse& response);

std::string percent_decode(std::string_view s);
std::string mime_type_for(const std::filesystem::path& path);

}  // namespace kerno::bridge::asset_protocol
