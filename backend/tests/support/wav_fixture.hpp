#pragma once
// Small PCM WAV files made at test time.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kerno::testing {

// A 16-bit mono PCM WAV of silence, `seconds` long at `sample_rate`.
void write_silent_wav(const std::filesystem::path& path, double seconds = 1.0, int sample_rate = 16000);

// A 16-bit PCM WAV of interleaved `samples` with a 16-byte fmt chunk (data at offset 44).
void write_pcm16_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                     int sample_rate, int channels = 1);

// A sine tone at half scale, the same on every channel.
void write_tone_wav(const std::filesystem::path& path, double seconds, int sample_rate, double frequency,
                    int channels = 1);

}  // namespace kerno::testing
