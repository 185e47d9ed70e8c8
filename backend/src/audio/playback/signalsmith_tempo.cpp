// The time-stretch interface's side in the core: the kit runs in the audio module. Without the
// module a handle cannot be made, which playback treats like any failed handle.
#include "audio/playback/signalsmith_tempo.h"

#include <algorithm>

#include "audio/module_api.hpp"

namespace kerno::audio::playback::tempo_kit {

KitConfig kit_config(int sample_rate) {
  const int rate = std::max(sample_rate, 8000);
  const double r = static_cast<float>(rate);
  return {rate, static_cast<int>(r * 0.12), static_cast<int>(r * 0.03)};
}

}  // namespace kerno::audio::playback::tempo_kit

extern "C" {

KernoSignalsmithTempo* kerno_signalsmith_tempo_new(int sample_rate, int channels) {
  const auto* audio = kerno::audio::module_api::api();
  return audio ? audio->tempo_new(sample_rate, channels) : nullptr;
}

int kerno_signalsmith_tempo_process(KernoSignalsmithTempo* handle, const float* input, int input_frames,
                                    float* output, int output_frames) {
  // A handle exists only when the module is loaded.
  if (!handle) return -1;
  return kerno::audio::module_api::api()->tempo_process(handle, input, input_frames, output, output_frames);
}

void kerno_signalsmith_tempo_reset(KernoSignalsmithTempo* handle) {
  if (handle) kerno::audio::module_api::api()->tempo_reset(handle);
}

void kerno_signalsmith_tempo_free(KernoSignalsmithTempo* handle) {
  if (handle) kerno::audio::module_api::api()->tempo_free(handle);
}

}  // extern "C"
