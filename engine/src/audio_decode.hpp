#pragma once
// Any container FFmpeg reads, decoded to 16 kHz mono signed 16-bit samples.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::engine {

inline constexpr int kSampleRate = 16000;

std::expected<std::vector<std::int16_t>, std::string> decode_to_pcm16k(std::string_view bytes);

// True when the FFmpeg libraries carry the decoders the engine needs.
bool ffmpeg_available();

}  // namespace kerno::engine
