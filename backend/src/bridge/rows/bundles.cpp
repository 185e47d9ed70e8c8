/*
 * Lists the commands that move project and library data in and out as bundles, tying each command
 * name to its handler, run mode, access set and argument descriptors.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "exchange/bundle_cmd.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> bundles_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace cmd = exchange::bundle_cmd;
  using Segments = std::vector<storage::types::SegmentDto>;
  using OptText = std::optional<std::string>;
  using Resolutions = std::vector<exchange::name_conflict::BundleFileNameResolution>;
  // Import is split in two: the preview takes no caller arguments, and apply is then given zipPath
  // and the resolutions, so the caller has to carry both from one call to the next.
  // overrideSegments is a plain vector, unlike the two optional override ids, so "no override" can
  // reach the handler only as an empty list.
  return {
      make_command("export_project_bundle", Async, Project, cmd::export_project_bundle, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}, Arg<std::string>{"defaultFilename"},
                   Arg<Segments>{"segments"}),
      make_command("export_library_bundle", Async, Project, cmd::export_library_bundle, App{}, State<DbState>{},
                   Arg<std::string>{"defaultFilename"}, Arg<OptText>{"overrideProjectId"},
                   Arg<OptText>{"overrideFileId"}, Arg<Segments>{"overrideSegments"}),
      make_command("import_exchange_bundle_preview", Async, Project, cmd::import_exchange_bundle_preview, App{},
                   State<DbState>{}),
      make_command("import_exchange_bundle_apply", Async, Project, cmd::import_exchange_bundle_apply, App{}, State<DbState>{},
                   PathArg<std::string>{"zipPath"}, Arg<Resolutions>{"resolutions"}),
      make_command("import_project_bundle", Async, Project, cmd::import_project_bundle, App{}, State<DbState>{}),
  };
}

}  // namespace kerno::bridge::rows
