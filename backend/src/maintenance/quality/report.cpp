/*
 * Converts evaluation reports between JSON and typed records, and reads, writes and copies the
 * report files. Decoding is driven by the two field tables, while the to_json methods write the
 * camelCase keys back. A file passes its size, encoding, JSON, record and version checks in
 * read_report_file before a caller gets a Report. The three path helpers name sibling files in one
 * "quality" directory, and the write and copy functions create a missing parent directory first.
 */
#include "maintenance/quality/report.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>

#include "utils/json_input.hpp"
#include "utils/limited_read.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::maintenance::quality {
namespace fs = std::filesystem;
namespace rd = utils::record_decode;
namespace {

using Item = QualityEvalReportItem;
using Report = QualityEvalReport;

// Each row pairs the camelCase key that to_json writes with a snake_case spelling where the two
// differ. The last flag is true just for members that are not std::optional, so a new optional
// member should carry false and also needs a line in to_json.
constexpr rd::Field<Item> kItemFields[] = {
    {"id", nullptr, rd::read_member<&Item::id>, true},
    {"category", nullptr, rd::read_member<&Item::category>, false},
    {"cerChars", "cer_chars", rd::read_member<&Item::cer_chars>, false},
    {"termHitRate", "term_hit_rate", rd::read_member<&Item::term_hit_rate>, false},
    {"lowConfidenceRatio", "low_confidence_ratio", rd::read_member<&Item::low_confidence_ratio>, false},
    {"engine", nullptr, rd::read_member<&Item::engine>, false},
    {"error", nullptr, rd::read_member<&Item::error>, false},
    {"skipped", nullptr, rd::read_member<&Item::skipped>, false},
};

// Same layout as the item table. The "items" row reads a vector of Item, so the item table applies
// to the elements inside a report.
constexpr rd::Field<Report> kReportFields[] = {
    {"schemaVersion", "schema_version", rd::read_member<&Report::schema_version>, true},
    {"manifest", nullptr, rd::read_member<&Report::manifest>, true},
    {"asrBase", "asr_base", rd::read_member<&Report::asr_base>, true},
    {"hotwordsMode", "hotwords_mode", rd::read_member<&Report::hotwords_mode>, false},
    {"hotwordsAb", "hotwords_ab", rd::read_member<&Report::hotwords_ab>, false},
    {"filterId", "filter_id", rd::read_member<&Report::filter_id>, false},
    {"finishedAtMs", "finished_at_ms", rd::read_member<&Report::finished_at_ms>, false},
    {"exitCode", "exit_code", rd::read_member<&Report::exit_code>, false},
    {"items", nullptr, rd::read_member<&Report::items>, true},
};

// A rate, or null when it is absent or not finite.
Json rate(const std::optional<double>& value) { return value && std::isfinite(*value) ? Json(*value) : Json(nullptr); }

// Returns a clear error code both when the directory already exists and when the path has no
// parent part, so callers treat any set code as a real failure.
std::error_code make_parent(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  return ec;
}

}  // namespace

std::expected<Item, std::string> Item::from_json(const Json& j) { return rd::decode_record(j, kItemFields, "QualityEvalReportItem"); }
std::expected<Report, std::string> Report::from_json(const Json& j) { return rd::decode_record(j, kReportFields, "QualityEvalReport"); }

// An absent value is written as null instead of being dropped, so each item has the same eight
// keys. A rate that is NaN or infinite also becomes null, because JSON has no such numbers.
Json Item::to_json() const {
  return Json{{"id", id},
              {"category", or_null(category)},
              {"cerChars", rate(cer_chars)},
              {"termHitRate", rate(term_hit_rate)},
              {"lowConfidenceRatio", rate(low_confidence_ratio)},
              {"engine", or_null(engine)},
              {"error", or_null(error)},
              {"skipped", or_null(skipped)}};
}

Json Report::to_json() const {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.to_json());
  return Json{{"schemaVersion", schema_version}, {"manifest", manifest},      {"asrBase", asr_base},
              {"hotwordsMode", or_null(hotwords_mode)}, {"hotwordsAb", or_null(hotwords_ab)},
              {"filterId", or_null(filter_id)},         {"finishedAtMs", or_null(finished_at_ms)},
              {"exitCode", or_null(exit_code)},         {"items", std::move(list)}};
}

fs::path last_report_path(const fs::path& root) { return root / "quality" / "last_eval_report.json"; }
fs::path previous_report_path(const fs::path& root) { return root / "quality" / "previous_eval_report.json"; }
fs::path baseline_report_path(const fs::path& root) { return root / "quality" / "baseline_eval_report.json"; }

// The error_code overload does not throw: a missing file and one whose status cannot be read both
// give false.
bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::expected<Report, std::string> read_report_file(const fs::path& path) {
  // The limit is 16 MiB (16 << 20 = 16777216 bytes), and going over it gets its own message, apart
  // from other read errors.
  auto text = utils::limited_read::read_picked_file_within(path, kReportFileLimit);
  if (!text && text.error().too_large)
    return std::unexpected(fmt::format("读取评测报告失败: 文件超过大小上限（{} 字节）", kReportFileLimit));
  if (!text) return std::unexpected(fmt::format("读取评测报告失败: {}", text.error().text));
  // The text is compared with its repaired copy, so one invalid byte refuses the file instead of
  // being silently replaced.
  if (utils::text::to_valid_utf8(*text) != *text)
    return std::unexpected(std::string("读取评测报告失败: stream did not contain valid UTF-8"));
  auto parsed = utils::json_input::parse(*text, utils::json_input::Repeats::Note, utils::json_input::kMaxFileValues);
  if (!parsed) return std::unexpected(fmt::format("评测报告 JSON 无效: {}", parsed.error().message));
  auto report = Report::from_json(*parsed);
  if (!report) return std::unexpected(fmt::format("评测报告 JSON 无效: {}", report.error()));
  // The version is compared as text: "1" passes, while "1.0" or "2" is refused.
  if (report->schema_version != "1")
    return std::unexpected(fmt::format("不支持的 schema_version: {}（期望 {}）", report->schema_version, 1));
  // A report without items decodes well but holds no results, so it counts as an error.
  if (report->items.empty()) return std::unexpected(std::string("评测报告 items 为空"));
  return std::move(*report);
}

std::expected<void, std::string> write_report_file(const fs::path& path, const Report& report) {
  if (auto ec = make_parent(path)) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  std::string text;
  // The whole text is built before the file is opened. Opening truncates, so a serialization error
  // must come first to leave an existing report as it was.
  try {
    text = report.to_json().dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(fmt::format("序列化评测报告失败: {}", e.what()));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The flush pushes buffered bytes out while the result can still be returned; the stream's
  // destructor would hide a failure.
  if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
    return std::unexpected(fmt::format("写入评测报告失败: {}", std::strerror(errno)));
  return {};
}

std::expected<void, std::string> copy_report_if_exists(const fs::path& from, const fs::path& to) {
  // A missing source is success, not an error. Callers that need the source must test for it
  // themselves, as quality_set_baseline_from_last does.
  if (!regular_file_at(from)) return {};
  std::error_code ec;
  if (auto made = make_parent(to)) return std::unexpected(made.message());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("复制评测报告失败: {}", ec.message()));
  return {};
}

}  // namespace kerno::maintenance::quality
