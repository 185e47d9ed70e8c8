#include "support/wav_fixture.hpp"

#include <cstdint>
#include <string>

#include "support/test_support.hpp"

namespace kerno::testing {

namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void write_silent_wav(const std::filesystem::path& path, double seconds, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(seconds * sample_rate) * 2;
  std::string wav = "RIFF";
  put_le(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);                                        // fmt chunk size
  put_le(wav, 1, 2);                                         // PCM
  put_le(wav, 1, 2);                                         // mono
  put_le(wav, static_cast<std::uint32_t>(sample_rate), 4);   // sample rate
  put_le(wav, static_cast<std::uint32_t>(sample_rate) * 2, 4);  // byte rate
  put_le(wav, 2, 2);                                         // block align
  put_le(wav, 16, 2);                                        // bits per sample
  wav += "data";
  put_le(wav, data_bytes, 4);
  wav.append(data_bytes, '\0');
  write_file(path, wav);
}

}  // namespace kerno::testing
