// The four-function time-stretch interface over SoundTouch. SoundTouch streams: it hands out
// output in whole processing sequences once it holds enough input, and its first output frame
// plays its first input frame, so a call writes what the kit has ready, up to the frames asked for.
#include "module_parts.hpp"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {
float clean(float x) { return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f; }
}  // namespace

struct KernoSignalsmithTempo {
  soundtouch::SoundTouch kit;
  kerno::audio::playback::tempo_kit::KitConfig config{};
  int channels = 1;
  std::vector<float> input;
};

namespace kerno::audio::module_api::stretch {

KernoSignalsmithTempo* tempo_new(int sample_rate, int channels) {
  try {
    auto* handle = new (std::nothrow) KernoSignalsmithTempo();
    if (!handle) return nullptr;
    handle->config = kerno::audio::playback::tempo_kit::kit_config(sample_rate);
    handle->channels = std::max(channels, 1);
    if (handle->channels > 16) {
      delete handle;
      return nullptr;
    }
    auto& kit = handle->kit;
    kit.setSampleRate(static_cast<unsigned>(handle->config.sample_rate));
    kit.setChannels(static_cast<unsigned>(handle->channels));
    const double rate = handle->config.sample_rate;
    // SoundTouch emits one sequence per step: the interval is its sequence, and a quarter
    // of the block bounds how far it searches for the best splice.
    kit.setSetting(SETTING_SEQUENCE_MS, static_cast<int>(handle->config.interval_samples * 1000.0 / rate));
    kit.setSetting(SETTING_SEEKWINDOW_MS, static_cast<int>(handle->config.block_samples * 250.0 / rate));
    kit.setSetting(SETTING_USE_QUICKSEEK, 0);
    handle->input.reserve(static_cast<std::size_t>(handle->channels) * 8192);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

int tempo_process(KernoSignalsmithTempo* handle, const float* input, int input_frames, float* output, int output_frames) {
  if (!handle || !input || !output || input_frames < 0 || output_frames < 0) return -1;
  try {
    const auto ch = static_cast<std::size_t>(handle->channels);
    handle->input.resize(static_cast<std::size_t>(input_frames) * ch);
    for (std::size_t i = 0; i < handle->input.size(); ++i) handle->input[i] = clean(input[i]);
    auto& kit = handle->kit;
    if (input_frames > 0 && output_frames > 0) kit.setTempo(static_cast<double>(input_frames) / output_frames);
    if (input_frames > 0) kit.putSamples(handle->input.data(), static_cast<unsigned>(input_frames));
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(output_frames)) {
      const unsigned n = kit.receiveSamples(output + got * ch, static_cast<unsigned>(output_frames - got));
      if (n == 0) break;
      got += n;
    }
    for (std::size_t i = 0; i < got * ch; ++i) output[i] = clean(output[i]);
    return static_cast<int>(got);
  } catch (...) {
    return -1;
  }
}

void tempo_reset(KernoSignalsmithTempo* handle) {
  if (!handle) return;
  try {
    handle->kit.clear();
  } catch (...) {
  }
}

void tempo_free(KernoSignalsmithTempo* handle) { delete handle; }

}  // namespace kerno::audio::module_api::stretch
