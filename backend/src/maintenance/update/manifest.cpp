/*
 * Turns the update server's JSON into a checked UpdateManifest and picks the download for a
 * platform from it. parse_update_manifest fills either `platforms` or `plain`, and pick_release
 * relies on that split. With a platforms object, the single entries are checked only when one is
 * picked, so a broken entry for another platform does not spoil the manifest. Version and date
 * texts are limited in length before they are parsed.
 */
#include "maintenance/update/manifest.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "utils/json_input.hpp"

namespace kerno::maintenance::update {
namespace {

// Returns the bare unexpected value, which converts to the expected type of whichever function
// returns it.
std::unexpected<std::string> not_set(std::string_view field) {
  return std::unexpected(fmt::format("the `{}` field was not set on the updater response", field));
}

// A value of another type is treated like a missing key, so a numeric "notes" is ignored and a
// numeric "url" is reported as not set.
std::optional<std::string> text_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The url, signature and optional size of one release object.
std::expected<PlatformRelease, std::string> release_of(const Json& object) {
  auto url = text_field(object, "url");
  if (!url) return not_set("url");
  auto signature = text_field(object, "signature");
  if (!signature) return not_set("signature");
  PlatformRelease release{std::move(*url), std::move(*signature), std::nullopt};
  // A missing or null size means unknown. Zero, negative, fractional and quoted sizes are refused
  // instead of being taken as unknown.
  if (auto it = object.find("size"); it != object.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
      return std::unexpected(std::string("invalid value for `size`: expected a positive integer"));
    release.size = it->get<std::uint64_t>();
  }
  return release;
}

}  // namespace

// Walks the text once with the cursor `pos`, checking the layout first and the number ranges after
// it. The helpers move the cursor only on a match, so an optional part can be tried and skipped.
bool is_rfc3339_date_time(std::string_view text) {
  if (text.size() > kMaxDateLength) return false;
  std::size_t pos = 0;
  // Reads exactly `width` digits.
  auto number = [&](std::size_t width) -> std::optional<int> {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
  };
  // Consumes one character if it is among `choices`.
  auto literal = [&](std::string_view choices) {
    if (pos >= text.size() || choices.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  auto year = number(4);
  if (!year || !literal("-")) return false;
  auto month = number(2);
  if (!month || !literal("-")) return false;
  auto day = number(2);
  if (!day || !literal("Tt ")) return false;
  auto hour = number(2);
  if (!hour || !literal(":")) return false;
  auto minute = number(2);
  if (!minute || !literal(":")) return false;
  auto second = number(2);
  if (!second) return false;
  if (literal(".")) {
    // A point must be followed by at least one digit: "08:00:00.Z" fails. The count of digits is
    // bounded only by the length limit above.
    const std::size_t digits_start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == digits_start) return false;
  }
  std::optional<int> offset_hour, offset_minute;
  // The zone is mandatory: either Z or a signed offset such as +08:00.
  if (!literal("Zz")) {
    if (!literal("+-")) return false;
    offset_hour = number(2);
    if (!offset_hour || !literal(":")) return false;
    offset_minute = number(2);
    if (!offset_minute) return false;
  }
  // Refuses trailing text, as in "2026-12-01T08:00:00Zx".
  if (pos != text.size()) return false;

  // February is listed with 29 days, and the leap test below then removes that day in common
  // years. So 2000-02-29 passes (divisible by 400), while 2100-02-29 fails (divisible by 100
  // only). The month is tested first, as it indexes the table.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1]) return false;
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*month == 2 && *day == 29 && !leap) return false;
  // Second 60 is allowed for leap seconds, without checking that the minute is one that can have
  // it.
  if (*hour > 23 || *minute > 59 || *second > 60) return false;
  if (offset_hour && (*offset_hour > 23 || *offset_minute > 59)) return false;
  return true;
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
  auto parsed_body = utils::json_input::parse(body);
  if (!parsed_body) return std::unexpected(std::string("the updater response is not valid JSON"));
  const Json& doc = *parsed_body;
  if (!doc.is_object()) return std::unexpected(std::string("the updater response is not a JSON object"));
  UpdateManifest manifest;
  auto version = text_field(doc, "version");
  // "name" stands in when "version" is missing or not a string.
  if (!version) version = text_field(doc, "name");
  if (!version) return not_set("version");
  if (version->size() > kMaxVersionLength)
    return std::unexpected(fmt::format("invalid value for `version`: longer than {} characters", kMaxVersionLength));
  manifest.version_text = *version;
  // One leading "v" is dropped for parsing only: "v1.2.3" is parsed as "1.2.3", while version_text
  // keeps the "v".
  std::string_view bare = *version;
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto parsed = base::parse_semver(bare);
  if (!parsed) return std::unexpected(fmt::format("invalid value for `version`: {}", parsed.error()));
  manifest.version = std::move(*parsed);
  manifest.notes = text_field(doc, "notes");
  if (auto date = text_field(doc, "pub_date")) {
    // The date check would refuse an overlong text too; testing here gives it a message that does
    // not repeat the text.
    if (date->size() > kMaxDateLength)
      return std::unexpected(
          fmt::format("invalid value for `pub_date`: longer than {} characters", kMaxDateLength));
    if (!is_rfc3339_date_time(*date))
      return std::unexpected(fmt::format("invalid value for `pub_date`: `{}` is not an RFC 3339 date-time", *date));
    manifest.pub_date = std::move(*date);
  }
  // A platforms object takes precedence, and a top-level url or signature is then not read.
  // Without it, or when it is null, the top-level pair is required.
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(std::string("invalid value for `platforms`: expected an object"));
    manifest.platforms = *it;
  } else {
    auto release = release_of(doc);
    if (!release) return std::unexpected(release.error());
    manifest.plain = std::move(*release);
  }
  return manifest;
}

// Keys are tried in the order given, and entries that are not objects are passed over. The first
// object found decides: if its url is missing, that error is returned and later keys are not
// tried.
std::expected<PlatformRelease, std::string> pick_release(const UpdateManifest& manifest,
                                                         const std::vector<std::string>& keys) {
  if (manifest.plain) return *manifest.plain;
  for (const auto& key : keys) {
    auto it = manifest.platforms.find(key);
    if (it == manifest.platforms.end() || !it->is_object()) continue;
    return release_of(*it);
  }
  // The keys are joined with quotes and commas between them, so a and b appear as ["a", "b"].
  return std::unexpected(fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                                     fmt::format("[\"{}\"]", fmt::join(keys, "\", \""))));
}

}  // namespace kerno::maintenance::update
