/*
 * Binds the maintenance commands for quality reports, the diagnostic bundle and settings profiles,
 * all in the System set. The quality and diagnostic handlers work on DbState, while the profile
 * handlers are given no state.
 */
#include "bridge/command_table.hpp"
#include "maintenance/diagnostics/bundle.hpp"
#include "maintenance/profile/profile_cmd.hpp"
#include "maintenance/quality/report_cmd.hpp"
#include "maintenance/quality/run.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> quality_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace qe = maintenance::quality;
  // quality_run_eval is the one Async row and the one tagged ReachesEngine{}. Its args struct is
  // optional as a whole, so the handler must cope with receiving none. The remaining rows are Sync
  // and take DbState without App{}.
  return {
      make_command("quality_run_eval", Async, System, ReachesEngine{}, qe::quality_run_eval, App{}, State<DbState>{},
                   Arg<std::optional<qe::QualityRunEvalArgs>>{"args"}),
      make_command("quality_get_last_report", Sync, System, qe::quality_get_last_report, State<DbState>{}),
      make_command("quality_get_baseline_report", Sync, System, qe::quality_get_baseline_report, State<DbState>{}),
      make_command("quality_import_report_file", Sync, System, qe::quality_import_report_file, State<DbState>{}),
      make_command("quality_last_report_path_cmd", Sync, System, qe::quality_last_report_path_cmd, State<DbState>{}),
      make_command("quality_set_baseline_from_last", Sync, System, qe::quality_set_baseline_from_last, State<DbState>{}),
      make_command("quality_export_correction_memory_jsonl", Sync, System, qe::quality_export_correction_memory_jsonl,
                   State<DbState>{}, Arg<bool>{"redactText"}),
  };
}

std::vector<CommandRow> diagnostic_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  // The tag is set on this row alone, so a second row would need its own ReachesEngine{}.
  return {
      make_command("export_diagnostic_bundle", Sync, System, ReachesEngine{}, maintenance::diagnostics::bundle::export_diagnostic_bundle, App{},
                   State<DbState>{}),
  };
}

std::vector<CommandRow> profile_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  // The profile to export comes in full from the caller, as the handler has no state to read it
  // from. Import takes no arguments, not even a path.
  return {
      make_command("export_settings_profile", Sync, System, maintenance::profile::export_settings_profile,
                   Arg<maintenance::profile::SettingsProfileV1>{"profile"}),
      make_command("import_settings_profile", Sync, System, maintenance::profile::import_settings_profile),
  };
}

}  // namespace kerno::bridge::rows
