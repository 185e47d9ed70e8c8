// The program's output host: SDL2 in the audio module, loaded when a device is first asked for,
// so that building the playback state at start maps no audio library.
#include "audio/playback/host.hpp"

#include "audio/module_api.hpp"

namespace kerno::audio::playback::host {

std::string sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return "F32";
    case SampleFormat::I16: return "I16";
    case SampleFormat::U16: return "U16";
    case SampleFormat::Other: break;
  }
  return "Other";
}

namespace {

class ModuleHost final : public AudioHost {
 public:
  // Without the module there is no output device to offer.
  std::unique_ptr<OutputDevice> default_output_device() override {
    const auto* audio = module_api::api();
    return audio ? audio->output_host()->default_output_device() : nullptr;
  }
};

}  // namespace

std::shared_ptr<AudioHost> sdl_host() {
  static std::shared_ptr<AudioHost> host = std::make_shared<ModuleHost>();
  return host;
}

}  // namespace kerno::audio::playback::host
