/*
 * Wraps a PocketSphinx decoder that turns a block of 16-bit samples into words with times and
 * confidences. Loading builds the configuration and then the decoder, and the resulting object
 * owns both. Each recognition runs the block as one complete utterance, then walks the decoder's
 * segments, drops markers and shifts times by the caller's offset.
 */
#include "recognizer.hpp"

#include <pocketsphinx.h>

#include <algorithm>

namespace kerno::engine {

namespace {
constexpr int kFramesPerSecond = 100;
constexpr std::int64_t kMsPerFrame = 1000 / kFramesPerSecond;
}  // namespace

// Gives an empty string for entries that are not words, such as "<s>" or "[NOISE]". A
// pronunciation variant loses its suffix, so "read(2)" becomes "read"; a parenthesis at the very
// start is not treated as a suffix.
std::string spoken_word(std::string_view raw) {
  if (raw.empty() || raw.front() == '<' || raw.front() == '[' || raw.front() == '+') return {};
  if (raw.back() == ')') {
    const auto open = raw.rfind('(');
    if (open != std::string_view::npos && open > 0) raw = raw.substr(0, open);
  }
  return std::string(raw);
}

std::expected<std::unique_ptr<Recognizer>, std::string> Recognizer::load(const RecognizerFiles& files) {
  const auto hmm = files.acoustic_dir.string();
  const auto lm = files.language_model.string();
  const auto dict = files.dictionary.string();
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) return std::unexpected("recogniser configuration rejected");
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    // No Recognizer exists yet to release the configuration, so it is freed here.
    cmd_ln_free_r(config);
    return std::unexpected("recogniser model failed to load");
  }
  return std::unique_ptr<Recognizer>(new Recognizer(config, decoder));
}

Recognizer::~Recognizer() {
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

std::expected<std::vector<Word>, std::string> Recognizer::recognize(std::span<const std::int16_t> pcm,
                                                                    std::int64_t offset_ms) {
  std::vector<Word> words;
  if (pcm.empty()) return words;
  if (ps_start_utt(decoder_) < 0) return std::unexpected("recogniser could not start");
  if (ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
    // Closes the utterance so that the decoder can start a new one on the next call.
    ps_end_utt(decoder_);
    return std::unexpected("recogniser failed on audio");
  }
  if (ps_end_utt(decoder_) < 0) return std::unexpected("recogniser could not finish");
  ps_get_prob(decoder_);  // computes word posteriors for the segment iterator
  logmath_t* logmath = ps_get_logmath(decoder_);
  // ps_seg_next frees the iterator when it reaches the end, so leaving this loop early would need
  // an explicit free.
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    auto text = spoken_word(ps_seg_word(seg));
    if (text.empty()) continue;
    int start_frame = 0;
    int end_frame = 0;
    ps_seg_frames(seg, &start_frame, &end_frame);
    int32 ascr = 0, lscr = 0, lback = 0;
    const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &ascr, &lscr, &lback));
    // A frame lasts 10 ms and the end frame is inclusive, hence the added 1: frames 12 to 30 at
    // offset 30000 give 30120 to 30310 ms.
    words.push_back(Word{std::move(text), offset_ms + start_frame * kMsPerFrame,
                         offset_ms + (end_frame + 1) * kMsPerFrame, std::clamp(posterior, 0.0, 1.0)});
  }
  return words;
}

}  // namespace kerno::engine
