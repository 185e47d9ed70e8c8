/*
 * Turns the front end's online settings into a typed bridge, limits its time-out and decides which
 * URLs may receive audio. One table pairs each wire key with a reader for its member, and both
 * input forms go through it: arrays by position, objects by key lookup. Decoding checks types and
 * the presence of the URL but not whether the URL is allowed; callers ask that separately.
 */
#include "transcription/online_bridge.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/url_origin.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json_wire_parse.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::online_bridge {

namespace {

using Bridge = OnlineTranscribeBridge;
using Reader = std::expected<void, std::string> (*)(Bridge&, const Json&);

// One function is made per member, its value type taken from the member itself, so fields of
// different types share the Reader signature and fit in one table.
template <auto Member>
std::expected<void, std::string> read_into(Bridge& bridge, const Json& value) {
  using T = std::remove_cvref_t<decltype(bridge.*Member)>;
  auto decoded = utils::arg_decode::decode_value<T>(value);
  if (!decoded) return std::unexpected(decoded.error());
  bridge.*Member = std::move(*decoded);
  return {};
}

struct Field {
  const char* key;
  Reader read;
};

// Declaration order, which is also the order of the array form.
constexpr std::array<Field, 9> kFields = {{
    {"transcribeUrl", read_into<&Bridge::transcribe_url>},
    {"authorization", read_into<&Bridge::authorization>},
    {"timeoutSec", read_into<&Bridge::timeout_sec>},
    {"nativeAdapter", read_into<&Bridge::native_adapter>},
    {"appKey", read_into<&Bridge::app_key>},
    {"apiSecret", read_into<&Bridge::api_secret>},
    {"accent", read_into<&Bridge::accent>},
    {"apiKeyId", read_into<&Bridge::api_key_id>},
    {"apiSecretId", read_into<&Bridge::api_secret_id>},
}};
// Arrays of the first seven fields are also taken.
constexpr std::size_t kShortArray = 7;

}  // namespace

std::expected<Bridge, std::string> Bridge::from_json(const Json& j) {
  Bridge bridge;
  if (j.is_array()) {
    if (j.size() != kFields.size() && j.size() != kShortArray)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct OnlineTranscribeBridge with 7 elements", j.size()));
    // Position i is read by row i, so reordering the table changes the array format. With seven
    // values the two stored-secret ids stay empty.
    for (std::size_t i = 0; i < j.size(); ++i)
      if (auto r = kFields[i].read(bridge, j[i]); !r) return std::unexpected(r.error());
    return bridge;
  }
  if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, "struct OnlineTranscribeBridge"));
  if (auto key = utils::json_wire_parse::repeated_key(j)) return std::unexpected("duplicate field `" + *key + "`");
  bool has_url = false;
  // Looping over the table, not the object, is what leaves unknown keys unread; the first bad
  // value in table order gives the error.
  for (const auto& field : kFields) {
    auto it = j.find(field.key);
    if (it == j.end()) continue;
    if (auto r = field.read(bridge, *it); !r) return std::unexpected(r.error());
    has_url = has_url || std::string_view(field.key) == "transcribeUrl";
  }
  if (!has_url) return std::unexpected(std::string("missing field `transcribeUrl`"));
  return bridge;
}

std::chrono::seconds online_timeout(const Bridge& bridge) {
  if (!bridge.timeout_sec) return kMaxTimeout;
  // The cap is applied to the unsigned value first, so a huge number can't turn negative in the
  // cast. 5 gives 30 s, 90 stays 90 s, 10000 gives 600 s.
  const auto wanted = std::min<std::uint64_t>(*bridge.timeout_sec, kMaxTimeout.count());
  return std::clamp(std::chrono::seconds(static_cast<std::int64_t>(wanted)), kMinTimeout, kMaxTimeout);
}

bool is_allowed_stt_transcribe_url(std::string_view url) {
  auto parsed = base::parse_url(utils::text::trim(url));
  if (!parsed) return false;
  const std::string scheme = utils::text::ascii_lower(parsed->scheme);
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = utils::text::ascii_lower(parsed->host);
  // The whole host is compared, so a longer name that starts with "localhost" fails; the IPv6
  // loopback is taken with or without brackets.
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

}  // namespace kerno::transcription::online_bridge
