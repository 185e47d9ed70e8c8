/*
 * Binds the commands that write docx and text files, show an exported file in the file manager,
 * and exchange project or library bundles. They come as two lists with different needs. The
 * handlers in export_rows receive their content as arguments and no database state, while those in
 * bundles_rows all take both App{} and DbState.
 */
#include "bridge/command_table.hpp"
#include "exchange/bundle_cmd.hpp"
#include "exchange/docx/exporter.hpp"
#include "exchange/export_cmd.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

// An OptTexts or OptBlocks argument has two empty forms, absent and a list with no elements, and
// they reach the handler as different values.
std::vector<CommandRow> export_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  using OptText = std::optional<std::string>;
  using OptTexts = std::optional<std::vector<std::string>>;
  using OptBlocks = std::optional<std::vector<exchange::docx::DocxDeliveryTimeBlockDto>>;
  // export_docx is in the System set while the other two rows are in Project, so a change to one
  // set's access does not cover all three. Its last eleven arguments are optional and several
  // neighbours share a type. Swapping footerTranscriberName and footerTranscribedAt, for example,
  // would still compile and put each text in the other's place.
  return {
      make_command("export_docx", Async, System, exchange::docx::export_docx, App{}, Arg<std::string>{"defaultFilename"},
                   Arg<std::string>{"title"}, Arg<std::string>{"exportMode"},
                   Arg<std::vector<storage::types::SegmentDto>>{"segments"}, Arg<OptText>{"exportMetaLine"},
                   Arg<OptTexts>{"appendixLines"}, Arg<OptTexts>{"polishedParagraphs"},
                   Arg<OptText>{"polishBeforeJoined"}, Arg<OptTexts>{"polishCorrectedLines"},
                   Arg<std::optional<bool>>{"polishTrackChanges"}, Arg<OptText>{"polishTrackAuthor"},
                   Arg<OptBlocks>{"deliveryTimeBlocks"}, Arg<OptText>{"recordingFileName"},
                   Arg<OptText>{"footerTranscriberName"}, Arg<OptText>{"footerTranscribedAt"}),
      make_command("export_text_file", Async, Project, exchange::export_cmd::export_text_file, App{},
                   Arg<std::string>{"defaultFilename"}, Arg<std::string>{"content"}),
      make_command("reveal_export_in_file_manager", Sync, Project, exchange::export_cmd::reveal_export_in_file_manager,
                   PathArg<std::string>{"path"}),
  };
}

// zipPath is a PathArg because it holds a location on disk, whereas defaultFilename is only a
// suggested name and stays a plain Arg.
std::vector<CommandRow> bundles_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace cmd = exchange::bundle_cmd;
  using Segments = std::vector<storage::types::SegmentDto>;
  using OptText = std::optional<std::string>;
  using Resolutions = std::vector<exchange::name_conflict::BundleFileNameResolution>;
  // The two override ids are separate optionals, so the types also admit one without the other,
  // such as overrideProjectId present and overrideFileId absent.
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
