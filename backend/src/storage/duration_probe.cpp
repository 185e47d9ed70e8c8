/*
 * Runs ffprobe as a child process and turns the one value it prints into seconds. The paths are
 * checked, the program is run and its output parsed, in that order, and a failure at any step
 * gives the same empty result.
 */
#include "storage/duration_probe.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "base/bundled_assets.hpp"
#include "utils/process.hpp"
#include "utils/text.hpp"

namespace kerno::storage::duration_probe {

namespace {

// Text that the repair changes held bytes that were not valid UTF-8.
bool is_valid_utf8(const std::string& s) { return utils::text::to_valid_utf8(s) == s; }

// ffprobe's standard output as a duration: a finite number above 0, else none ("N/A"
// included).
std::optional<double> parse_probe_output(std::string_view out) {
  std::string text = utils::text::trim(utils::text::to_valid_utf8(out));
  std::string_view digits = text;
  // A leading plus sign is a number too; from_chars alone refuses it.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  // from_chars stops at the first character it cannot use, so the end is compared too: "12.5"
  // passes, "12.5s" does not.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan" as numbers.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> probe_audio_duration_with(const std::filesystem::path& ffprobe,
                                                const std::filesystem::path& path,
                                                std::chrono::milliseconds deadline) {
  if (!is_valid_utf8(ffprobe.native()) || !is_valid_utf8(path.native())) return std::nullopt;
  // The output options drop the section wrapper and the key, leaving the bare number that
  // parse_probe_output needs.
  auto run = utils::process::run_captured({ffprobe.native(), "-v", "error", "-show_entries", "format=duration", "-of",
                                           "default=noprint_wrappers=1:nokey=1", path.native()},
                                          deadline);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_probe_output(run->out);
}

std::optional<double> probe_audio_duration_sec(const std::filesystem::path& path, std::chrono::milliseconds deadline) {
  return probe_audio_duration_with(base::bundled_assets::resolve_bundled_ffprobe(), path, deadline);
}

}  // namespace kerno::storage::duration_probe
