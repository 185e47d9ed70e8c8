/*
 * Binds the commands for API keys, prompt defaults, text postprocessing and connection checks, all
 * in the Llm set. Four postprocessing rows run Async and share one CancelState type with two Sync
 * cancel rows, which is how a cancel call can reach work that is already running. Key handling
 * needs DbState but not App{}. Callers pass a single argument named req, apart from
 * get_llm_prompt_defaults, which takes none.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "llm/api_key_cmd.hpp"
#include "llm/auto_punctuate_cmd.hpp"
#include "llm/cancel_cmd.hpp"
#include "llm/export_polish_cmd.hpp"
#include "llm/ollama.hpp"
#include "llm/probe.hpp"
#include "llm/prompt_defaults_cmd.hpp"
#include "llm/refine_cmd.hpp"
#include "llm/stage_b_proofread_cmd.hpp"

namespace kerno::bridge::rows {

// Since each req is one struct, adding a request field changes that struct and leaves the row
// alone. The key req is common to all of them, but the type behind it differs, so a request built
// for one command generally does not fit another.
std::vector<CommandRow> llm_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace keys = llm::api_key_cmd;
  namespace cancel = llm::cancel_cmd;
  namespace punct = llm::auto_punctuate_cmd;
  namespace probe = llm::probe;
  namespace ollama = llm::ollama;
  namespace refine = llm::refine_cmd;
  namespace stage_b = llm::stage_b_proofread_cmd;
  namespace polish = llm::export_polish_cmd;
  using CancelState = llm::types::PostprocessCancelState;
  // Every State<CancelState> descriptor here carries the name cancelState, while the DbState ones
  // are unnamed; keep that in new cancellable rows. Both cancel rows take
  // PostprocessCancelAutoPunctuateRequest, including the one for export polish, so a change to
  // that struct affects both commands. The probe and ollama_detect_status are Async but get no
  // cancel state, so the cancel rows have no shared state through which to stop them.
  return {
      make_command("llm_save_api_key", Sync, Llm, keys::llm_save_api_key, State<DbState>{},
                   Arg<keys::LlmSaveApiKeyRequest>{"req"}),
      make_command("llm_has_stored_api_key", Sync, Llm, keys::llm_has_stored_api_key, State<DbState>{},
                   Arg<keys::LlmHasStoredApiKeyRequest>{"req"}),
      make_command("llm_delete_api_key", Sync, Llm, keys::llm_delete_api_key, State<DbState>{},
                   Arg<keys::LlmDeleteApiKeyRequest>{"req"}),
      make_command("llm_migrate_legacy_api_key", Sync, Llm, keys::llm_migrate_legacy_api_key, State<DbState>{},
                   Arg<keys::LlmMigrateLegacyApiKeyRequest>{"req"}),
      make_command("get_llm_prompt_defaults", Sync, Llm, llm::prompt_defaults_cmd::get_llm_prompt_defaults),
      make_command("postprocess_cancel_auto_punctuate", Sync, Llm, cancel::postprocess_cancel_auto_punctuate,
                   State<CancelState>{"cancelState"}, Arg<cancel::PostprocessCancelAutoPunctuateRequest>{"req"}),
      make_command("postprocess_cancel_export_polish", Sync, Llm, cancel::postprocess_cancel_export_polish,
                   State<CancelState>{"cancelState"}, Arg<cancel::PostprocessCancelAutoPunctuateRequest>{"req"}),
      make_command("postprocess_auto_punctuate", Async, Llm, punct::postprocess_auto_punctuate, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<punct::PostprocessAutoPunctuateRequest>{"req"}),
      make_command("postprocess_refine_segments", Async, Llm, refine::postprocess_refine_segments, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<refine::PostprocessRefineSegmentsRequest>{"req"}),
      make_command("postprocess_stage_b_proofread", Async, Llm, stage_b::postprocess_stage_b_proofread, App{},
                   State<DbState>{}, State<CancelState>{"cancelState"},
                   Arg<stage_b::PostprocessStageBProofreadRequest>{"req"}),
      make_command("postprocess_export_polish", Async, Llm, polish::postprocess_export_polish, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<polish::PostprocessExportPolishRequest>{"req"}),
      make_command("llm_probe_connection", Async, Llm, probe::llm_probe_connection, App{}, State<DbState>{},
                   Arg<probe::LlmProbeConnectionRequest>{"req"}),
      make_command("ollama_detect_status", Async, Llm, ollama::ollama_detect_status, Arg<ollama::OllamaDetectRequest>{"req"}),
  };
}

}  // namespace kerno::bridge::rows
