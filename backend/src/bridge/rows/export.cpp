/*
 * Binds three export commands for the kerno::dispatch table: writing a docx, writing a text file,
 * and showing an exported file in the file manager.
 */
#include "dispatch/command_table.hpp"
#include "export_docx/export_docx.hpp"
#include "project/export_cmd.hpp"

namespace kerno::dispatch {

// Here make_command takes the handler straight after the mode, so a row copied from
// kerno::bridge::rows must lose its access set.
std::vector<CommandRow> export_rows() {
  using enum Mode;
  using OptText = std::optional<std::string>;
  using OptTexts = std::optional<std::vector<std::string>>;
  using OptBlocks = std::optional<std::vector<export_docx::DocxDeliveryTimeBlockDto>>;
  // The two writers are Async and get App{}. The reveal row is Sync and gets just a path, declared
  // as PathArg to set it apart from ordinary text such as title or content.
  return {
      make_command("export_docx", Async, export_docx::export_docx, App{}, Arg<std::string>{"defaultFilename"},
                   Arg<std::string>{"title"}, Arg<std::string>{"exportMode"},
                   Arg<std::vector<project::types::SegmentDto>>{"segments"}, Arg<OptText>{"exportMetaLine"},
                   Arg<OptTexts>{"appendixLines"}, Arg<OptTexts>{"polishedParagraphs"},
                   Arg<OptText>{"polishBeforeJoined"}, Arg<OptTexts>{"polishCorrectedLines"},
                   Arg<std::optional<bool>>{"polishTrackChanges"}, Arg<OptText>{"polishTrackAuthor"},
                   Arg<OptBlocks>{"deliveryTimeBlocks"}, Arg<OptText>{"recordingFileName"},
                   Arg<OptText>{"footerTranscriberName"}, Arg<OptText>{"footerTranscribedAt"}),
      make_command("export_text_file", Async, project::export_cmd::export_text_file, App{},
                   Arg<std::string>{"defaultFilename"}, Arg<std::string>{"content"}),
      make_command("reveal_export_in_file_manager", Sync, project::export_cmd::reveal_export_in_file_manager,
                   PathArg<std::string>{"path"}),
  };
}

}  // namespace kerno::dispatch
