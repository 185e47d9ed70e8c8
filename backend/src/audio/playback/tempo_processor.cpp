/*
 * Stretches audio through one of two stages held in `stage_`: the signalsmith kit if a handle can
 * be made, else `PitchPreservingTempo`. The choice is made at construction, and the processing
 * methods hand over to the fallback first or work on the `Kit` themselves. On the kit path samples
 * queue in `input`, go through `run_block` in fixed output blocks and wait in `output` until
 * taken. `asked` counts the frames requested and `given` those delivered, and `finish_kit` uses
 * the gap to flush what the kit still holds.
 */
#include "audio/playback/tempo_processor.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kerno::audio::playback::tempo_processor {

namespace {
constexpr std::size_t kBlockFrames = 1024;
constexpr std::size_t kCompactFrames = 4096;

// Works on a mutable stage only; the const methods call `std::get_if` themselves.
tempo::PitchPreservingTempo* fallback_of(auto& stage) { return std::get_if<tempo::PitchPreservingTempo>(&stage); }
}  // namespace

// Rates within about 0.01 of normal snap to exactly 1, so 1.005 becomes 1 while 1.02 stays. The
// fallback has no such snap.
float TempoProcessor::kit_rate(float rate) {
  if (!std::isfinite(rate) || std::abs(rate - 1.0f) <= 0.01f) return 1.0f;
  return std::clamp(rate, 0.25f, 3.0f);
}

TempoProcessor::TempoProcessor(std::uint32_t sample_rate, std::uint32_t channels, float rate)
    : stage_(Kit{}) {
  KernoSignalsmithTempo* handle = kerno_signalsmith_tempo_new(static_cast<int>(std::max<std::uint32_t>(sample_rate, 8000)),
                                                              static_cast<int>(std::max<std::uint32_t>(channels, 1)));
  if (!handle) {
    // The fallback gets the raw arguments, as it applies its own limits.
    stage_.emplace<tempo::PitchPreservingTempo>(sample_rate, channels, rate);
    return;
  }
  Kit kit;
  kit.handle = handle;
  kit.channels = std::max<std::uint32_t>(channels, 1);
  kit.input.reserve(kit.channels * 8192);
  kit.output.reserve(kit.channels * 8192);
  kit.block.reserve(kit.channels * kBlockFrames);
  kit.rate = kit_rate(rate);
  stage_ = std::move(kit);
}

TempoProcessor::~TempoProcessor() { release(); }

TempoProcessor::TempoProcessor(TempoProcessor&& other) noexcept : stage_(std::move(other.stage_)) {
  // Moving the variant leaves the old `Kit` in place with the same pointer; unless it is cleared,
  // both destructors would free the handle.
  if (auto* kit = std::get_if<Kit>(&other.stage_)) kit->handle = nullptr;
}

TempoProcessor& TempoProcessor::operator=(TempoProcessor&& other) noexcept {
  if (this != &other) {
    // The current handle must be freed before it is overwritten, or it would leak.
    release();
    stage_ = std::move(other.stage_);
    if (auto* kit = std::get_if<Kit>(&other.stage_)) kit->handle = nullptr;
  }
  return *this;
}

void TempoProcessor::release() {
  if (auto* kit = std::get_if<Kit>(&stage_)) {
    kerno_signalsmith_tempo_free(kit->handle);
    kit->handle = nullptr;
  }
}

void TempoProcessor::push_input(const float* samples, std::size_t count) {
  if (auto* f = fallback_of(stage_)) return f->push_input(samples, count);
  auto& kit = std::get<Kit>(stage_);
  for (std::size_t i = 0; i < count; ++i) kit.input.push_back(tempo::sanitize_pcm_sample(samples[i]));
}

// Returns false only when the kit reports failure, and then appends nothing. Fewer frames than
// asked, even none, is a success: the kit does that while it holds too little input, and just the
// real frames are queued, not the zeros the block was filled with.
bool TempoProcessor::run_block(Kit& kit, const float* input, std::size_t frames, std::size_t out_frames) {
  const std::size_t ch = kit.channels;
  kit.block.assign(out_frames * ch, 0.0f);
  const int produced = kerno_signalsmith_tempo_process(kit.handle, input, static_cast<int>(frames), kit.block.data(),
                                                       static_cast<int>(out_frames));
  if (produced < 0) return false;
  const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(produced), out_frames);
  for (std::size_t i = 0; i < got * ch; ++i) kit.output.push_back(tempo::sanitize_pcm_sample(kit.block[i]));
  kit.given += got;
  return true;
}

void TempoProcessor::fill_output(std::size_t wanted) {
  if (auto* f = fallback_of(stage_)) return f->fill_output(wanted);
  auto& kit = std::get<Kit>(stage_);
  const std::size_t ch = kit.channels;
  kit.output.erase(kit.output.begin(), kit.output.begin() + static_cast<std::ptrdiff_t>(kit.read));
  kit.read = 0;
  while (kit.output.size() < wanted && !kit.finished) {
    // The block's output size is fixed and its input size follows the rate. At 1.3 it needs 1331.2
    // frames: 1331 go in and about 0.2 is carried to the next block, so rounding doesn't make the
    // tempo drift.
    const double x = kit.carry + static_cast<double>(kit.rate) * kBlockFrames;
    const auto take = std::max<std::size_t>(static_cast<std::size_t>(std::floor(x)), 1);
    if (kit.input.size() / ch < take) return;
    // On failure the input, `carry` and `asked` are left as they were, so the next call tries the
    // same block again.
    if (!run_block(kit, kit.input.data(), take, kBlockFrames)) return;
    // Counts the full block even if the kit gave less; the difference is still due.
    kit.asked += kBlockFrames;
    kit.carry = x - static_cast<double>(take);
    kit.input.erase(kit.input.begin(), kit.input.begin() + static_cast<std::ptrdiff_t>(take * ch));
  }
}

// The input shorter than a block goes in as a block of its own length; then silence pushes the
// kit's tail out, and what the silence added beyond the stretched length is cut off.
void TempoProcessor::finish_kit(Kit& kit) {
  if (kit.finished) return;
  const std::size_t ch = kit.channels;
  const std::size_t rest = kit.input.size() / ch;
  if (rest > 0) {
    const auto out_frames = static_cast<std::size_t>(std::lround(static_cast<double>(rest) / kit.rate));
    // A very short rest can round to no output, as 1 frame at rate 3 does, and is then not sent.
    if (out_frames > 0 && run_block(kit, kit.input.data(), rest, out_frames)) {
      kit.asked += out_frames;
      kit.input.clear();
    }
  }
  // Silence goes in at the same tempo as the audio before it.
  const auto take = std::max<std::size_t>(static_cast<std::size_t>(std::lround(kit.rate * kBlockFrames)), 1);
  const std::vector<float> silence(take * ch, 0.0f);
  // The kit holds well under a second; the bound only guards against a kit that never gives.
  for (int guard = 0; kit.given < kit.asked && guard < 256; ++guard)
    if (!run_block(kit, silence.data(), take, kBlockFrames)) break;
  // With 10740 asked and 9000 given, two full silent blocks bring 11048, and the last 308 frames
  // are cut. The cut stops at samples already taken.
  if (kit.given > kit.asked) {
    const auto surplus = static_cast<std::size_t>(kit.given - kit.asked) * ch;
    kit.output.resize(kit.output.size() - std::min(surplus, kit.output.size() - kit.read));
  }
  // Stops `fill_output` from producing more until a clear.
  kit.finished = true;
}

void TempoProcessor::finish() {
  if (auto* f = fallback_of(stage_)) return f->finish();
  finish_kit(std::get<Kit>(stage_));
}

void TempoProcessor::set_rate(float rate) {
  if (auto* f = fallback_of(stage_)) return f->set_rate(rate);
  std::get<Kit>(stage_).rate = kit_rate(rate);
}

// Gives the rate in effect after limiting and snapping, which may differ from the one passed in.
float TempoProcessor::rate() const {
  if (auto* f = std::get_if<tempo::PitchPreservingTempo>(&stage_)) return f->rate();
  return std::get<Kit>(stage_).rate;
}

std::size_t TempoProcessor::waiting() const {
  if (auto* f = std::get_if<tempo::PitchPreservingTempo>(&stage_)) return f->waiting();
  const auto& kit = std::get<Kit>(stage_);
  return kit.output.size() - kit.read;
}

// Needs `waiting()` above zero. Read samples are dropped once 4096 frames have gathered, since
// erasing each one would shift the whole queue.
float TempoProcessor::take() {
  if (auto* f = fallback_of(stage_)) return f->take();
  auto& kit = std::get<Kit>(stage_);
  const float x = kit.output[kit.read++];
  if (kit.read >= kit.channels * kCompactFrames) {
    if (kit.read >= kit.output.size()) kit.output.clear();
    else kit.output.erase(kit.output.begin(), kit.output.begin() + static_cast<std::ptrdiff_t>(kit.read));
    kit.read = 0;
  }
  return x;
}

void TempoProcessor::clear() {
  if (auto* f = fallback_of(stage_)) return f->clear();
  auto& kit = std::get<Kit>(stage_);
  kit.input.clear();
  kit.output.clear();
  kit.read = 0;
  kit.carry = 0;
  // Both counters restart together, because `finish_kit` compares them.
  kit.asked = 0;
  kit.given = 0;
  kit.finished = false;
  // The kit has its own history, which would otherwise sound at the start of the next stream.
  kerno_signalsmith_tempo_reset(kit.handle);
}

}  // namespace kerno::audio::playback::tempo_processor
