#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_probe.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> stt_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace keys = transcription::online_api_key_cmd;
  return reaching_engine({
      make_command("stt_save_api_key", Sync, Asr, keys::stt_save_api_key, State<DbState>{},
                   Arg<keys::SttSaveApiKeyRequest>{"req"}),
      make_command("stt_has_stored_api_key", Sync, Asr, keys::stt_has_stored_api_key, State<DbState>{},
                   Arg<keys::SttHasStoredApiKeyRequest>{"req"}),
      make_command("stt_delete_api_key", Sync, Asr, keys::stt_delete_api_key, State<DbState>{},
                   Arg<keys::SttDeleteApiKeyRequest>{"req"}),
      make_command("stt_probe_online_health", Async, Asr, transcription::online_probe::stt_probe_online_health, App{},
                   State<DbState>{}, Arg<transcription::online_probe::SttOnlineProbeRequest>{"req"}),
      make_command("stt_probe_xunfei_credentials", Async, Asr, transcription::online_probe::stt_probe_xunfei_credentials, App{},
                   State<DbState>{}, Arg<transcription::online_probe::SttXunfeiCredentialProbeRequest>{"req"}),
  });
}

}  // namespace kerno::bridge::rows
