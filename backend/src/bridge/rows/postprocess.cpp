/*
 * Builds the command rows for language-model work on text: stored API keys, prompt defaults, text
 * passes, their cancellation and connection probes. A pass and a cancel command meet in
 * `PostprocessCancelState`, which their rows name with the key `cancelState`. The passes are
 * `Async` and also get the app handle and the database state; the cancel rows are `Sync` and take
 * just the cancel state and a request.
 */
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "postprocess_cmd/postprocess_api_key_cmd.hpp"
#include "postprocess_cmd/postprocess_auto_punctuate_cmd.hpp"
#include "postprocess_cmd/postprocess_cancel_cmd.hpp"
#include "postprocess_cmd/postprocess_export_polish_cmd.hpp"
#include "postprocess_cmd/postprocess_ollama.hpp"
#include "postprocess_cmd/postprocess_probe.hpp"
#include "postprocess_cmd/postprocess_prompt_defaults_cmd.hpp"
#include "postprocess_cmd/postprocess_refine_cmd.hpp"
#include "postprocess_cmd/postprocess_stage_b_proofread_cmd.hpp"

namespace kerno::dispatch {

// The aliases keep a handler and its request type together, since the request structs live in the
// same namespaces as the handlers that take them.
std::vector<CommandRow> postprocess_rows() {
  using enum Mode;
  namespace keys = postprocess_cmd::postprocess_api_key_cmd;
  namespace cancel = postprocess_cmd::postprocess_cancel_cmd;
  namespace punct = postprocess_cmd::postprocess_auto_punctuate_cmd;
  namespace probe = postprocess_cmd::postprocess_probe;
  namespace ollama = postprocess_cmd::postprocess_ollama;
  namespace refine = postprocess_cmd::postprocess_refine_cmd;
  namespace stage_b = postprocess_cmd::postprocess_stage_b_proofread_cmd;
  namespace polish = postprocess_cmd::postprocess_export_polish_cmd;
  using CancelState = postprocess_cmd::postprocess_types::PostprocessCancelState;
  // Callers send one object named `req`, whose struct sets the fields, so a new field is a change
  // to the struct and not to the row; `get_llm_prompt_defaults` is the exception and takes
  // nothing. Both cancel rows read `PostprocessCancelAutoPunctuateRequest`, so a field added for
  // one reaches the other. Keep the key `cancelState` equal in the six rows that name it, as
  // passes and cancel rows have to get the same state. `ollama_detect_status` gets neither app
  // handle nor state, so its handler has just the request to work from.
  return {
      make_command("llm_save_api_key", Sync, keys::llm_save_api_key, State<DbState>{},
                   Arg<keys::LlmSaveApiKeyRequest>{"req"}),
      make_command("llm_has_stored_api_key", Sync, keys::llm_has_stored_api_key, State<DbState>{},
                   Arg<keys::LlmHasStoredApiKeyRequest>{"req"}),
      make_command("llm_delete_api_key", Sync, keys::llm_delete_api_key, State<DbState>{},
                   Arg<keys::LlmDeleteApiKeyRequest>{"req"}),
      make_command("llm_migrate_legacy_api_key", Sync, keys::llm_migrate_legacy_api_key, State<DbState>{},
                   Arg<keys::LlmMigrateLegacyApiKeyRequest>{"req"}),
      make_command("get_llm_prompt_defaults", Sync, postprocess_cmd::postprocess_prompt_defaults_cmd::get_llm_prompt_defaults),
      make_command("postprocess_cancel_auto_punctuate", Sync, cancel::postprocess_cancel_auto_punctuate,
                   State<CancelState>{"cancelState"}, Arg<cancel::PostprocessCancelAutoPunctuateRequest>{"req"}),
      make_command("postprocess_cancel_export_polish", Sync, cancel::postprocess_cancel_export_polish,
                   State<CancelState>{"cancelState"}, Arg<cancel::PostprocessCancelAutoPunctuateRequest>{"req"}),
      make_command("postprocess_auto_punctuate", Async, punct::postprocess_auto_punctuate, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<punct::PostprocessAutoPunctuateRequest>{"req"}),
      make_command("postprocess_refine_segments", Async, refine::postprocess_refine_segments, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<refine::PostprocessRefineSegmentsRequest>{"req"}),
      make_command("postprocess_stage_b_proofread", Async, stage_b::postprocess_stage_b_proofread, App{},
                   State<DbState>{}, State<CancelState>{"cancelState"},
                   Arg<stage_b::PostprocessStageBProofreadRequest>{"req"}),
      make_command("postprocess_export_polish", Async, polish::postprocess_export_polish, App{}, State<DbState>{},
                   State<CancelState>{"cancelState"}, Arg<polish::PostprocessExportPolishRequest>{"req"}),
      make_command("llm_probe_connection", Async, probe::llm_probe_connection, App{}, State<DbState>{},
                   Arg<probe::LlmProbeConnectionRequest>{"req"}),
      make_command("ollama_detect_status", Async, ollama::ollama_detect_status, Arg<ollama::OllamaDetectRequest>{"req"}),
  };
}

}  // namespace kerno::dispatch
