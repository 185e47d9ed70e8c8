#pragma once
// The quality evaluation run: the evaluation script of a development checkout transcribes its
// samples through the local engine and writes the last report, which the run completes and
// returns. The earlier last report is kept as the previous one (and as the baseline while there
// is none).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "maintenance/quality/report.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::maintenance::quality {

struct QualityRunEvalArgs {
  std::optional<std::string> filter_id;
  std::string hotwords_mode = "manifest";

  static std::expected<QualityRunEvalArgs, std::string> from_json(const Json& j);
};

struct QualityEvalRunResult {
  QualityEvalReport report;
  bool had_errors = false;
  std::string report_path;
  Json to_json() const;
};
void to_json(Json& j, const QualityEvalRunResult& result);

inline constexpr const char* kEngineBase = "http://127.0.0.1:8741";

// Blocking. `hotwords_mode` is already checked and trimmed.
std::expected<QualityEvalRunResult, std::string> run_eval_batch(const std::filesystem::path& app_data_root,
                                                                const std::optional<std::string>& filter_id,
                                                                const std::string& hotwords_mode);

// The command: checks the mode, then runs the batch on the blocking pool.
std::expected<QualityEvalRunResult, std::string> quality_run_eval(base::AppHandle& app, const DbState& state,
                                                                  const std::optional<QualityRunEvalArgs>& args);

}  // namespace kerno::maintenance::quality
