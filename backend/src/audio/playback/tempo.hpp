#pragma once
// The fallback tempo stage: an overlap-add stretcher that aligns each new window with the
// tail already written by a normalised cross-correlation search, so the pitch stays.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kerno::audio::playback::tempo {

// 0 for a non-finite sample, else the sample clamped to [-1, 1].
float sanitize_pcm_sample(float x);

class PitchPreservingTempo {
 public:
  PitchPreservingTempo(std::uint32_t sample_rate, std::uint32_t channels, float rate);

  void push_input(const float* samples, std::size_t count);
  void fill_output(std::size_t wanted);
  // The input has ended: silence pushes the rest of it through, and the output is cut to the
  // input's stretched length. Input pushed afterwards waits for a clear.
  void finish();
  void set_rate(float rate);
  float rate() const { return rate_; }
  std::size_t waiting() const { return output_.size() - read_; }
  float take();
  void clear();

  std::size_t window() const { return window_; }
  std::size_t overlap() const { return overlap_; }
  std::size_t hop() const { return hop_; }
  std::size_t search_radius() const { return radius_; }

 private:
  std::size_t input_frames() const { return input_.size() / channels_; }
  std::size_t output_frames() const { return output_.size() / channels_; }
  float input_mean(std::size_t frame) const;
  float output_mean(std::size_t frame) const;
  void compact();
  void trim();
  void append_output(std::size_t from, std::size_t to);

  std::size_t channels_;
  std::size_t window_;
  std::size_t overlap_;
  std::size_t hop_;
  std::size_t radius_;
  std::vector<float> input_;
  std::vector<float> output_;
  std::size_t read_ = 0;
  double position_ = 0;
  bool started_ = false;
  float rate_ = 1;
  // Input frames pushed and output frames written since the last clear.
  std::uint64_t fed_ = 0;
  std::uint64_t made_ = 0;
  bool finished_ = false;
};

}  // namespace kerno::audio::playback::tempo
