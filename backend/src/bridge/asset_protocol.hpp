#pragma once
// The asset protocol: how a request for a local file the page may load, with an optional
// byte range, is answered.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::bridge::asset_protocol {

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

}  // namespace kerno::bridge::asset_protocol
