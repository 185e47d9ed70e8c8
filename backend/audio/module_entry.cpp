// The symbols the program looks up after loading this module.
#include <string>

#include "module_parts.hpp"

namespace {

// The entries are matched to the table's slots by position, so their order must follow Api's own.
const kerno::audio_module::Api kTable{
    kerno::audio_module::ffmpeg::open_file_reader,
    kerno::audio_module::ffmpeg::open_container,
    kerno::audio_module::sdl::output_host,
    kerno::audio_module::stretch::tempo_new,
    kerno::audio_module::stretch::tempo_process,
    kerno::audio_module::stretch::tempo_reset,
    kerno::audio_module::stretch::tempo_free,
};

}  // namespace

extern "C" const kerno::audio_module::Api* kerno_audio_api() { return &kTable; }

// The function-local static is built on the first call, so the returned pointer stays valid after
// return.
extern "C" const char* kerno_audio_build() {
  static const std::string build(kerno::audio_module::kBuild);
  return build.c_str();
}
