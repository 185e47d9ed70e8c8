/*
 * Reads the updater's JSON answer into a manifest and picks the release for this machine. The
 * answer has one of two forms: a "platforms" object with a release per key, or a single url and
 * signature at the top level. Parsing checks version, date and the general form, while entries
 * under "platforms" are checked only when one is picked. Each problem comes back as an error text
 * naming the field or value.
 */
#include "updater/update_manifest.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <regex>

namespace kerno::updater {
namespace {

std::unexpected<std::string> not_set(std::string_view field) {
  return std::unexpected(fmt::format("the `{}` field was not set on the updater response", field));
}

// A value of another type counts as missing, so a numeric "version" falls through to "name".
std::optional<std::string> text_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  static const std::regex pattern(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)");
  std::cmatch m;
  if (!std::regex_match(text.begin(), text.end(), m, pattern)) return false;
  // The pattern has already limited these groups to two or four digits, so stoi can neither fail
  // nor overflow.
  auto n = [&](int i) { return std::stoi(m[i].str()); };
  int year = n(1), month = n(2), day = n(3);
  // February has 29 here; the leap-year test below then refuses 2023-02-29 and 1900-02-29 but lets
  // 2024-02-29 and 2000-02-29 pass.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  // Second 60 is allowed for leap seconds, in whatever minute it appears.
  if (n(4) > 23 || n(5) > 59 || n(6) > 60) return false;
  // Groups 9 and 10 are the hours and minutes of a numeric offset and stay unmatched for "Z".
  if (m[9].matched && (n(9) > 23 || n(10) > 59)) return false;
  return true;
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
  // With exceptions off, bad JSON gives a discarded value instead of a throw.
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("the updater response is not valid JSON"));
  if (!doc.is_object()) return std::unexpected(std::string("the updater response is not a JSON object"));
  UpdateManifest manifest;
  auto version = text_field(doc, "version");
  if (!version) version = text_field(doc, "name");
  if (!version) return not_set("version");
  manifest.version_text = *version;
  std::string_view bare = *version;
  // One leading "v" is dropped for parsing, so "v1.2.3" compares as 1.2.3 while version_text keeps
  // the "v".
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto parsed = app_context::parse_semver(bare);
  if (!parsed) return std::unexpected(fmt::format("invalid value for `version`: {}", parsed.error()));
  manifest.version = std::move(*parsed);
  manifest.notes = text_field(doc, "notes");
  // The date may be absent, but a malformed one refuses the whole manifest.
  if (auto date = text_field(doc, "pub_date")) {
    if (!is_rfc3339_date_time(*date))
      return std::unexpected(fmt::format("invalid value for `pub_date`: `{}` is not an RFC 3339 date-time", *date));
    manifest.pub_date = std::move(*date);
  }
  // A null "platforms" counts as absent and leads to the single-release form.
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(std::string("invalid value for `platforms`: expected an object"));
    manifest.platforms = *it;
  } else {
    auto url = text_field(doc, "url");
    if (!url) return not_set("url");
    auto signature = text_field(doc, "signature");
    if (!signature) return not_set("signature");
    manifest.plain = PlatformRelease{std::move(*url), std::move(*signature)};
  }
  return manifest;
}

// A single top-level release wins whatever the keys are. Otherwise the keys are tried in order of
// preference, and the first one holding an object decides: if its url or signature is missing that
// is an error, and later keys are not tried.
std::expected<PlatformRelease, std::string> pick_release(const UpdateManifest& manifest,
                                                         const std::vector<std::string>& keys) {
  if (manifest.plain) return *manifest.plain;
  for (const auto& key : keys) {
    auto it = manifest.platforms.find(key);
    if (it == manifest.platforms.end() || !it->is_object()) continue;
    auto url = text_field(*it, "url");
    if (!url) return not_set("url");
    auto signature = text_field(*it, "signature");
    if (!signature) return not_set("signature");
    return PlatformRelease{std::move(*url), std::move(*signature)};
  }
  // The keys a and b are shown as ["a", "b"].
  return std::unexpected(fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                                     fmt::format("[\"{}\"]", fmt::join(keys, "\", \""))));
}

}  // namespace kerno::updater
