#pragma once
// What the adapter tests share: an audio file with distinct bytes, a virtual clock that
// moves only when a run sleeps, and a provider run aimed at a fake service.
#include <atomic>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "fakes/fake_stt_service.hpp"
#include "support/test_support.hpp"
#include "transcription/providers/provider_run.hpp"

namespace kerno::testing {

struct VirtualClock {
  std::atomic<std::int64_t> ms{0};
  transcription::poll_wait::PollClock clock{
      [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); },
      [this](std::chrono::milliseconds d) { ms += d.count(); }};
};

inline const std::string kAudioBytes = std::string("RIFF\x00\x01\x02\x03-audio-\xfe\xff-end", 21);

class ProviderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    audio = dir.path() / "会议.wav";
    write_file(audio, kAudioBytes);
    fake.now_ms = [this] { return virtual_clock.ms.load(); };
  }

  // A run of `adapter` against `url` on the fake (plain HTTP clients without a route).
  transcription::providers::ProviderRun run_for(std::string url, std::optional<std::string> authorization,
                                  std::string hotwords = "") {
    transcription::providers::ProviderRun run;
    run.bridge.transcribe_url = std::move(url);
    run.bridge.authorization = std::move(authorization);
    run.bridge.timeout_sec = 30;
    run.audio_path = audio;
    run.vocabulary = transcription::vocabulary::SttVocabularyPlan::from_hotwords(std::move(hotwords));
    run.log_root = dir.path();
    run.clients = transcription::providers::SttClients{transcription::providers::build_stt_http_client(true).value(),
                                         transcription::providers::build_stt_http_client(false).value()};
    run.clock = &virtual_clock.clock;
    return run;
  }

  std::string log() { return read_file(dir.path() / "logs" / "desktop.log"); }

  TempDir dir;
  FakeSttService fake;
  VirtualClock virtual_clock;
  std::filesystem::path audio;
};

// "name=value" per form field; a file part as "name=<file name>".
inline std::vector<std::string> form_fields(const RecordedRequest& request) {
  std::vector<std::string> out;
  for (const auto& part : request.form)
    out.push_back(part.name + "=" + (part.filename.empty() ? part.content : "<" + part.filename + ">"));
  return out;
}

// "start-end kind text confidence" per segment, joined by "|".
inline std::string segment_lines(const Json& document) {
  std::string out;
  for (const auto& s : document["segments"])
    out += fmt::format("{}{}-{} {} {} {}", out.empty() ? "" : "|", s["start_sec"].get<double>(),
                       s["end_sec"].get<double>(), s["kind"].get<std::string>(), s["text"].get<std::string>(),
                       s["confidence"].dump());
  return out;
}

// n distinct terms "t0 t1 …".
inline std::string numbered_terms(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " t" : "t") + std::to_string(i);
  return out;
}

}  // namespace kerno::testing
