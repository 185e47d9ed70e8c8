#pragma once
// Small PCM WAV files made at test time.
#include <filesystem>

namespace kerno::testing {

// A 16-bit mono PCM WAV of silence, `seconds` long at `sample_rate`.
void write_silent_wav(const std::filesystem::path& path, double seconds = 1.0, int sample_rate = 16000);

}  // namespace kerno::testing
