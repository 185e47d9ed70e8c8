#pragma once
// The audio module's parts, as its entry puts them in the table.
#include "audio/module_api.hpp"

namespace kerno::audio::module_api {

namespace ffmpeg {
// FFmpeg's text for an error code.
std::string av_error(int code);
// Failures come back as texts: the library's own console log is switched off (once).
void quiet_library_log();
std::expected<std::unique_ptr<FileReader>, reader::OpenFailure> open_file_reader(const std::filesystem::path& path);
std::expected<std::unique_ptr<Container>, std::string> open_container(const std::filesystem::path& path);
}  // namespace ffmpeg

namespace sdl {
std::shared_ptr<playback::host::AudioHost> output_host();
}  // namespace sdl

namespace stretch {
KernoSignalsmithTempo* tempo_new(int sample_rate, int channels);
int tempo_process(KernoSignalsmithTempo* handle, const float* input, int input_frames, float* output, int output_frames);
void tempo_reset(KernoSignalsmithTempo* handle);
void tempo_free(KernoSignalsmithTempo* handle);
}  // namespace stretch

}  // namespace kerno::audio::module_api
