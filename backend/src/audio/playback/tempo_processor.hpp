#pragma once
// The decode thread's tempo stage: the time-stretch kit through its four-function
// interface, or the overlap-add fallback when the kit cannot be set up.
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "audio/playback/signalsmith_tempo.h"
#include "audio/playback/tempo.hpp"

namespace kerno::audio::playback::tempo_processor {

class TempoProcessor {
 public:
  TempoProcessor(std::uint32_t sample_rate, std::uint32_t channels, float rate);
  ~TempoProcessor();
  TempoProcessor(TempoProcessor&& other) noexcept;
  TempoProcessor& operator=(TempoProcessor&& other) noexcept;
  TempoProcessor(const TempoProcessor&) = delete;
  TempoProcessor& operator=(const TempoProcessor&) = delete;

  void push_input(const float* samples, std::size_t count);
  void fill_output(std::size_t wanted);
  // The input has ended: hands out everything the stage still holds, so that its whole output
  // is the input stretched by the rate, no shorter. Input pushed afterwards waits for a clear.
  void finish();
  void set_rate(float rate);
  float rate() const;
  std::size_t waiting() const;
  float take();
  void clear();
  bool uses_kit() const { return std::holds_alternative<Kit>(stage_); }

 private:
  struct Kit {
    KernoSignalsmithTempo* handle = nullptr;
    std::size_t channels = 1;
    std::vector<float> input;
    std::vector<float> output;
    std::vector<float> block;
    std::size_t read = 0;
    double carry = 0;
    float rate = 1;
    // Output frames asked of the kit since the last clear, and frames it gave.
    std::uint64_t asked = 0;
    std::uint64_t given = 0;
    bool finished = false;
  };
  static float kit_rate(float rate);
  // Hands `frames` input frames to the kit at the tempo frames / out_frames and appends what
  // it gave (at most out_frames); false when it failed.
  static bool run_block(Kit& kit, const float* input, std::size_t frames, std::size_t out_frames);
  static void finish_kit(Kit& kit);
  void release();

  std::variant<Kit, tempo::PitchPreservingTempo> stage_;
};

}  // namespace kerno::audio::playback::tempo_processor
