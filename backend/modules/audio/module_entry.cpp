// The symbols the program looks up after loading this module.
#include <string>

#include "module_parts.hpp"

namespace {

// The entries are matched to the table's slots by position, so their order must follow Api's own.
const kerno::audio::module_api::Api kTable{
    kerno::audio::module_api::ffmpeg::open_file_reader,
    kerno::audio::module_api::ffmpeg::open_container,
    kerno::audio::module_api::sdl::output_host,
    kerno::audio::module_api::stretch::tempo_new,
    kerno::audio::module_api::stretch::tempo_process,
    kerno::audio::module_api::stretch::tempo_reset,
    kerno::audio::module_api::stretch::tempo_free,
};

}  // namespace

// The table has static storage, so callers may keep the pointer while the module stays loaded.
extern "C" const kerno::audio::module_api::Api* kerno_audio_api() { return &kTable; }

extern "C" const char* kerno_audio_build() {
  static const std::string build(kerno::audio::module_api::kBuild);
  return build.c_str();
}
