/*
 * Answers a request for a local file in two steps. `serve_asset` settles the status, media type
 * and byte range without reading any content; `read_range` and `content_range` then turn that
 * answer into a body and a header. The path is percent-decoded before the access scope resolves
 * it, and the file the scope returns is the one measured and read.
 */
#include "bridge/asset_protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/asset_access.hpp"
#include "utils/media_type.hpp"

namespace kerno::bridge::asset_protocol {

namespace fs = std::filesystem;
using base::asset_access::kInvalidPath;
using base::asset_access::kNotFound;
using base::asset_access::scope;
using utils::media_type::mime_type_for;

ParsedRange parse_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view prefix = "bytes=";
  // An empty result carries the status `None`, which `serve_asset` leaves as a 200 with the whole
  // file.
  if (header.substr(0, prefix.size()) != prefix) return {};
  // Of several ranges only the first is answered.
  std::string_view spec = header.substr(prefix.size());
  spec = spec.substr(0, spec.find(','));
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  auto parse = [](std::string_view t, std::uint64_t& out) {
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last N bytes
    std::uint64_t n = 0;
    if (!parse(b, n)) return {};
    if (n == 0 || size == 0) return {RangeStatus::Unsatisfiable, {}};
    // For 1000 bytes, `-200` gives 800 to 999; a larger N is cut to the size so that the
    // subtraction cannot wrap.
    n = std::min(n, size);
    return {RangeStatus::Satisfiable, {size - n, size - 1}};
  }
  if (!parse(a, first)) return {};
  // `500-` runs to the last byte. Size 0 is kept apart because `size - 1` would wrap; the check of
  // `first` below then makes it unsatisfiable.
  if (b.empty()) last = size == 0 ? 0 : size - 1;
  else if (!parse(b, last) || last < first) return {};
  if (first >= size) return {RangeStatus::Unsatisfiable, {}};
  return {RangeStatus::Satisfiable, {first, std::min(last, size - 1)}};
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the percent sign: `%41` becomes `A`, while `%4` at the end and
    // `%zz` stay as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      if (r.ec == std::errc() && r.ptr == s.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

AssetResponse serve_asset(std::string_view encoded_path, std::optional<std::string_view> range_header) {
  AssetResponse res;
  auto resolved = scope().resolve(fs::path(percent_decode(encoded_path)));
  if (!resolved) {
    res.status = resolved.error() == kNotFound ? 404 : resolved.error() == kInvalidPath ? 400 : 403;
    res.error = resolved.error();
    return res;
  }
  std::error_code ec;
  res.file = *resolved;
  res.total_size = fs::file_size(res.file, ec);
  if (ec) {
    res.status = 404;
    res.error = ec.message();
    return res;
  }
  res.content_type = mime_type_for(res.file);
  res.range = {0, res.total_size == 0 ? 0 : res.total_size - 1};
  if (range_header) {
    ParsedRange parsed = parse_range(*range_header, res.total_size);
    if (parsed.status == RangeStatus::Unsatisfiable) {
      res.status = 416;
      res.error = "range not satisfiable";
    } else if (parsed.status == RangeStatus::Satisfiable) {
      res.status = 206;
      res.range = parsed.range;
    }
  }
  return res;
}

std::string read_range(const AssetResponse& response) {
  std::string body;
  // An empty file also has the range 0 to 0, which the length formula below would count as one
  // byte.
  if (response.total_size == 0 || response.status >= 400) return body;
  body.resize(static_cast<std::size_t>(response.range.last - response.range.first + 1));
  std::ifstream in(response.file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(response.range.first));
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  // A file that cannot be opened gives a count of 0, hence an empty body.
  body.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return body;
}

std::string content_range(const AssetResponse& response) {
  if (response.status == 206)
    return fmt::format("bytes {}-{}/{}", response.range.first, response.range.last, response.total_size);
  if (response.status == 416) return fmt::format("bytes */{}", response.total_size);
  return {};
}

}  // namespace kerno::bridge::asset_protocol
