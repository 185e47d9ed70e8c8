/*
 * Builds the command rows for quality evaluation: a run, its last and baseline reports, and an
 * export of correction memory. The run is the one `Async` row and the one given the app handle;
 * the others work from `DbState` and, for the export, a flag.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "maintenance/quality/commands.hpp"
#include "maintenance/quality/run.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> quality_rows() {
  using enum Mode;
  namespace qe = maintenance::quality;
  // `args` is optional as a whole, so the run handler must cope with a call that sends none.
  return {
      make_command("quality_run_eval", Async, qe::quality_run_eval, App{}, State<DbState>{},
                   Arg<std::optional<qe::QualityRunEvalArgs>>{"args"}),
      make_command("quality_get_last_report", Sync, qe::quality_get_last_report, State<DbState>{}),
      make_command("quality_get_baseline_report", Sync, qe::quality_get_baseline_report, State<DbState>{}),
      make_command("quality_import_report_file", Sync, qe::quality_import_report_file, State<DbState>{}),
      make_command("quality_last_report_path_cmd", Sync, qe::quality_last_report_path_cmd, State<DbState>{}),
      make_command("quality_set_baseline_from_last", Sync, qe::quality_set_baseline_from_last, State<DbState>{}),
      make_command("quality_export_correction_memory_jsonl", Sync, qe::quality_export_correction_memory_jsonl,
                   State<DbState>{}, Arg<bool>{"redactText"}),
  };
}

}  // namespace kerno::bridge::rows
