// The whole-file reader's side in the core: its calls go to the audio module.
#include "audio/ffmpeg_reader.hpp"

#include "audio/module_api.hpp"

namespace kerno::audio::ffmpeg_reader {

std::string open_failure_text(const OpenFailure& f, std::string_view not_audio) {
  // Wordings differ in whether they carry the detail: only the open and probe failures append it,
  // while a missing track or sample rate gets a fixed text.
  switch (f.kind) {
    case OpenFailure::Kind::Open: return "打开音频失败: " + f.detail;
    case OpenFailure::Kind::Probe: return "探测音频格式失败: " + f.detail;
    case OpenFailure::Kind::NoTrack: return "音频无可用轨道";
    case OpenFailure::Kind::NotAudio: return std::string(not_audio);
    case OpenFailure::Kind::NoSampleRate: return "无法读取采样率";
  }
  return f.detail;
}

// Keeps the module's reader type out of the class's header; the module's own header includes that
// one, so naming it there would be circular.
struct AudioReader::Impl {
  std::unique_ptr<module_api::FileReader> file;
};

AudioReader::AudioReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moves and destruction are defaulted here because Impl must be complete for them. A moved-from
// reader has no Impl, so it may only be destroyed or assigned to.
AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;
AudioReader::~AudioReader() = default;

std::expected<AudioReader, OpenFailure> AudioReader::open(const std::filesystem::path& path) {
  const module_api::Api* audio = module_api::api();
  // A module that cannot be loaded is reported as an ordinary open failure, so callers need no
  // separate case for it.
  if (!audio) return std::unexpected(OpenFailure{OpenFailure::Kind::Open, module_api::unavailable_text()});
  auto file = audio->open_file_reader(path);
  if (!file) return std::unexpected(file.error());
  return AudioReader(std::make_unique<Impl>(Impl{std::move(*file)}));
}

std::uint32_t AudioReader::sample_rate() const { return impl_->file->sample_rate(); }

std::optional<std::uint64_t> AudioReader::declared_frames() const { return impl_->file->declared_frames(); }

bool AudioReader::index_points_past_end() const { return impl_->file->index_points_past_end(); }

std::expected<void, DecodeFailure> AudioReader::decode_all(const BlockSink& sink) { return impl_->file->decode_all(sink); }

}  // namespace kerno::audio::ffmpeg_reader
