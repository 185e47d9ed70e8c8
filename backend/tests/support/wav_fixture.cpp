/*
 * Builds PCM WAV files in memory and writes them in one go. The silent and tone writers only
 * produce samples; both hand them to write_pcm16_wav, which puts a 44-byte header in front.
 */
#include "support/wav_fixture.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "support/test_support.hpp"

namespace kerno::testing {

namespace {

// Appends the lowest `bytes` bytes, least significant first, whatever the host's byte order: 16000
// (0x3E80) in 4 bytes becomes 80 3E 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void write_silent_wav(const std::filesystem::path& path, double seconds, int sample_rate) {
  write_pcm16_wav(path, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * sample_rate), 0), sample_rate);
}

void write_pcm16_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int sample_rate,
                     int channels) {
  // Counts samples over all channels, two bytes each. One mono second at 16000 Hz gives 32000.
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  const auto ch = static_cast<std::uint32_t>(channels);
  std::string wav = "RIFF";
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data, 32036 for
  // that second.
  put_le(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);             // fmt chunk size
  put_le(wav, 1, 2);              // PCM
  put_le(wav, ch, 2);             // channels
  put_le(wav, rate, 4);           // sample rate
  put_le(wav, rate * ch * 2, 4);  // byte rate
  put_le(wav, ch * 2, 2);         // block align
  put_le(wav, 16, 2);             // bits per sample
  wav += "data";
  put_le(wav, data_bytes, 4);
  for (auto s : samples) put_le(wav, static_cast<std::uint16_t>(s), 2);
  write_file(path, wav);
}

void write_tone_wav(const std::filesystem::path& path, double seconds, int sample_rate, double frequency,
                    int channels) {
  const auto frames = static_cast<std::size_t>(seconds * sample_rate);
  std::vector<std::int16_t> samples;
  samples.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate);
    // Repeats the frame's value once per channel, which yields interleaved order. The peak is 0.5
    // * 32767, cut to 16383.
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<std::int16_t>(x * 32767));
  }
  write_pcm16_wav(path, samples, sample_rate, channels);
}

}  // namespace kerno::testing
