#pragma once
// PocketSphinx decoder for one model, used by one thread at a time.

#include "model_store.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace kerno::engine {

struct Word {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  double confidence = 0.0;  // posterior probability, 0..1
};

class Recognizer {
 public:
  static std::expected<std::unique_ptr<Recognizer>, std::string> load(const RecognizerFiles& files);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Recognises one stretch of audio; times are shifted by offset_ms.
  std::expected<std::vector<Word>, std::string> recognize(std::span<const std::int16_t> pcm, std::int64_t offset_ms);

 private:
  Recognizer(cmd_ln_s* config, ps_decoder_s* decoder) : config_(config), decoder_(decoder) {}
  cmd_ln_s* config_;
  ps_decoder_s* decoder_;
};

// Drops the decoder's markers and alternate-pronunciation suffixes ("to(3)" -> "to");
// empty for silence, sentence marks and fillers such as [NOISE].
std::string spoken_word(std::string_view raw);

}  // namespace kerno::engine
