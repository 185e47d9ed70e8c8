#pragma once
// The quality report document and its three files under the data root (last, previous,
// baseline): reading with its checks, writing pretty JSON with every key, and plain copies.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::maintenance::quality {

struct QualityEvalReportItem {
  std::string id;
  std::optional<std::string> category;
  std::optional<double> cer_chars;
  std::optional<double> term_hit_rate;
  std::optional<double> low_confidence_ratio;
  std::optional<std::string> engine;
  std::optional<std::string> error;
  std::optional<std::string> skipped;

  static std::expected<QualityEvalReportItem, std::string> from_json(const Json& j);
  Json to_json() const;
};

struct QualityEvalReport {
  std::string schema_version;
  std::string manifest;
  std::string asr_base;
  std::optional<std::string> hotwords_mode;
  std::optional<bool> hotwords_ab;
  std::optional<std::string> filter_id;
  std::optional<std::int64_t> finished_at_ms;
  std::optional<std::int32_t> exit_code;
  std::vector<QualityEvalReportItem> items;

  static std::expected<QualityEvalReport, std::string> from_json(const Json& j);
  Json to_json() const;
};

std::filesystem::path last_report_path(const std::filesystem::path& app_data_root);
std::filesystem::path previous_report_path(const std::filesystem::path& app_data_root);
std::filesystem::path baseline_report_path(const std::filesystem::path& app_data_root);

// A regular file (links followed) is at `path`.
bool regular_file_at(const std::filesystem::path& path);

// Bounds a report file; a link or a special file is refused.
inline constexpr std::uint64_t kReportFileLimit = 16ull << 20;

std::expected<QualityEvalReport, std::string> read_report_file(const std::filesystem::path& path);
std::expected<void, std::string> write_report_file(const std::filesystem::path& path, const QualityEvalReport& report);
// Copies `from` over `to` byte for byte when `from` is a regular file; nothing otherwise.
std::expected<void, std::string> copy_report_if_exists(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kerno::maintenance::quality
