#pragma once
// The program's four-function time-stretch interface: tempo change without pitch change on
// interleaved f32 audio. Failures never cross it: they become a null handle or a 0 result.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct KernoSignalsmithTempo KernoSignalsmithTempo;

// A handle for `channels` channels at `sample_rate` (raised to at least 8000 and 1), or null.
KernoSignalsmithTempo* kerno_signalsmith_tempo_new(int sample_rate, int channels);
// Takes `input_frames` frames at the tempo input_frames / output_frames and writes at most
// `output_frames` frames of the stretched stream to `output`; returns how many it wrote. The
// stream is aligned with its input from the first frame: while the kit holds too little input
// after creation or a reset it writes fewer frames (or none), never leading silence. -1 for a
// null handle or buffer, a negative count, or a failure inside (nothing is written then).
int kerno_signalsmith_tempo_process(KernoSignalsmithTempo* handle, const float* input, int input_frames,
                                    float* output, int output_frames);
// Clears the analysis and output history; a null handle is ignored.
void kerno_signalsmith_tempo_reset(KernoSignalsmithTempo* handle);
// Frees the handle; a null handle is ignored.
void kerno_signalsmith_tempo_free(KernoSignalsmithTempo* handle);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace kerno::audio::playback::tempo_kit {

// The kit configuration a handle gets for a requested sample rate.
struct KitConfig {
  int sample_rate;
  int block_samples;     // floor(rate x 0.12)
  int interval_samples;  // floor(rate x 0.03)
};
KitConfig kit_config(int sample_rate);

}  // namespace kerno::audio::playback::tempo_kit
#endif
