/*
 * Tells whether a host belongs to one of the built-in providers by reducing each fixed origin to
 * the form the key store uses and comparing the two exactly; an origin without a usable host
 * matches nothing.
 */
#include "transcription/online_preset_hosts.hpp"

#include <algorithm>
#include <array>

#include "transcription/online_secret_store.hpp"
#include "transcription/providers/dashscope_upload.hpp"
#include "transcription/providers/deepgram.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"

namespace kerno::transcription::online_preset_hosts {

namespace {

// Origins are listed, not bare hosts, because the comparison derives the host itself.
constexpr std::array<std::string_view, 5> kPresetOrigins = {
    "https://api.openai.com",
    "https://api.assemblyai.com",
    providers::dashscope_upload::kDashscopeApiOrigin,
    providers::xunfei_speed_asr::auth::kOstApiOrigin,
    providers::deepgram::kDeepgramApiOrigin,
};

}  // namespace

bool is_preset_provider_host(std::string_view host) {
  return std::ranges::any_of(kPresetOrigins,
                             [&](std::string_view origin) { return online_secret_store::key_host_of(origin) == host; });
}

}  // namespace kerno::transcription::online_preset_hosts
