// Loading a damaged recording: the container repair runs before the player opens it, so a
// WAV whose header sizes overrun the file plays, and bytes no decoder reads fail clearly.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/playback_harness.hpp"
#include "fakes/fake_audio_host.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

using namespace std::chrono_literals;

// Overwrites the RIFF size (offset 4) and the data size (offset 40) with 0xFFFFFFFF.
void break_wav_sizes(const std::filesystem::path& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  const char all_ones[4] = {'\xff', '\xff', '\xff', '\xff'};
  for (std::streamoff at : {4, 40}) {
    f.seekp(at);
    f.write(all_ones, 4);
  }
}

TEST(PlaybackLoadRepair, AWavWithOverrunningSizesIsRepairedInPlaceAndPlays) {
  auto host = std::make_shared<FakeAudioHost>();
  PlaybackHarness h{host};
  auto path = h.tone("broken.wav", 1.0);
  break_wav_sizes(path);
  auto [answer, channel] = h.load(path);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["path"], std::filesystem::canonical(path).string());
  EXPECT_NEAR((*answer)["durationSec"].get<double>(), 1.0, 0.01);
  ASSERT_TRUE(h.log(channel).wait_for("ready", 2s));
  const auto bytes = read_file(path);
  EXPECT_NE(bytes.substr(4, 4), std::string(4, '\xff'));
}

TEST(PlaybackLoadRepair, BytesNoDecoderReadsFailTheLoadWithTheRepairsText) {
  auto host = std::make_shared<FakeAudioHost>();
  PlaybackHarness h{host};
  auto path = h.db().root() / "noise.wav";
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
  write_file(path, noise);
  auto [answer, channel] = h.load(path);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().dump().find("音频容器损坏且自动修复失败"), std::string::npos) << answer.error().dump();
}

}  // namespace
}  // namespace kerno::testing
