#pragma once
// The fixed hosts of the built-in online providers: where a key saved without a host record
// may still go.
#include <string_view>

namespace kerno::transcription::online_preset_hosts {

// `host` as the key store names it (host, with ":port" when not the scheme's default).
bool is_preset_provider_host(std::string_view host);

}  // namespace kerno::transcription::online_preset_hosts
