// Audio preparation for iFlytek: ".pcm" passes through untouched, everything else becomes
// 16 kHz mono 16-bit WAV through ffmpeg, whose failures, silence, time-out and the run's
// cancel each end the way the run needs (the child killed and reaped).
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/wav_fixture.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/providers/xunfei_speed_asr/normalize.hpp"
#include "transcription/xunfei_fixture.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::normalize {
namespace {

namespace fs = std::filesystem;
using cancel_cmd::CancelContext;

// Reads n bytes, at most 4, from the highest down, so the first byte ends up lowest: 80 3E 00 00
// gives 0x3E80, or 16000. The cast to unsigned char keeps a byte such as 0x80 from being
// sign-extended and spoiling the upper bits.
std::uint32_t le(const std::string& bytes, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

class XunfeiNormalize : public ::testing::Test {
 protected:
  // The path is merely named here and not created, which lets a test see whether the conversion
  // made it.
  fs::path work() const { return dir.path() / "work"; }
  // A stand-in for ffmpeg: a shell script.
  fs::path script(const std::string& body) {
    // One fixed name, so a second script in the same test replaces the first. The execute
    // permission is needed because the file is started as a program.
    const auto path = dir.path() / "fake-ffmpeg.sh";
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path tone(const char* name = "take.wav") {
    // Half a second at 44100 Hz in stereo, so both the rate and the channel count have to change
    // in a correct result.
    const auto path = dir.path() / name;
    testing::write_tone_wav(path, 0.5, 44100, 440.0, 2);
    return path;
  }

  testing::TempDir dir;
  CancelContext no_cancel;
};

TEST_F(XunfeiNormalize, ArgumentsInOrder) {
  EXPECT_EQ(conversion_arguments("in.m4a", "out.wav"),
            (std::vector<std::string>{"-y", "-nostdin", "-loglevel", "error", "-i", "in.m4a", "-vn", "-ac", "1", "-ar",
                                      "16000", "-sample_fmt", "s16", "out.wav"}));
}

TEST_F(XunfeiNormalize, PcmPassesThroughWithoutFfmpeg) {
  for (const char* name : {"raw.pcm", "RAW.PCM", "mixed.Pcm"}) {
    const auto source = dir.path() / name;
    testing::write_file(source, testing::patterned_bytes(64));
    // The program path does not exist, so success proves that nothing was started. The returned
    // path is the source itself and not a copy, and the work directory is not created either.
    EXPECT_EQ(prepare_upload_wav_with_program(dir.path() / "no-such-ffmpeg", source, work(), no_cancel).value(), source);
    EXPECT_EQ(testing::read_file(source), testing::patterned_bytes(64));
  }
  EXPECT_FALSE(fs::exists(work()));
  // A name that is all extension has none.
  testing::write_file(dir.path() / ".pcm", "x");
  // std::filesystem treats a leading dot as part of the stem, so ".pcm" has an empty extension.
  // The file goes to the conversion, which fails at launch.
  EXPECT_TRUE(prepare_upload_wav_with_program(dir.path() / "no-such-ffmpeg", dir.path() / ".pcm", work(), no_cancel)
                  .error()
                  .starts_with("启动 ffmpeg 失败: "));
}

TEST_F(XunfeiNormalize, StereoWavBecomesSixteenKilohertzMono) {
  const auto out = prepare_upload_wav(tone(), work(), no_cancel);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, work() / "xunfei_normalized.wav");
  const std::string wav = testing::read_file(*out);
  ASSERT_GE(wav.size(), 44u);
  // The fixed offsets read below hold when the "fmt " chunk comes directly after the 12-byte RIFF
  // header, so this is checked first.
  ASSERT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);      // mono
  EXPECT_EQ(le(wav, 24, 4), 16000u);  // Hz
  EXPECT_EQ(le(wav, 34, 2), 16u);     // bits per sample
  // Half a second of 16-bit mono at 16 kHz, plus the header.
  EXPECT_NEAR(static_cast<double>(wav.size()), 16000.0, 200.0);
}

TEST_F(XunfeiNormalize, AlreadyConformingWavIsConvertedAllTheSame) {
  const auto source = dir.path() / "mono16k.wav";
  testing::write_silent_wav(source, 0.25, 16000);
  const auto out = prepare_upload_wav(source, work(), no_cancel);
  ASSERT_TRUE(out) << out.error();
  EXPECT_NE(*out, source);
  EXPECT_TRUE(fs::is_regular_file(*out));
}

TEST_F(XunfeiNormalize, FfmpegFailures) {
  const auto empty = dir.path() / "empty.wav";
  testing::write_file(empty, "");
  const auto failed = prepare_upload_wav(empty, work(), no_cancel);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("ffmpeg 归一失败: ") && failed.error().size() > strlen("ffmpeg 归一失败: "))
      << failed.error();
  // With nothing on the error stream the message has no colon and no tail. An exit code of 0 is
  // not enough either: the next case reports success without writing a file and is still an error.
  EXPECT_EQ(prepare_upload_wav_with_program(script("exit 3"), tone(), work(), no_cancel).error(), "ffmpeg 归一失败");
  EXPECT_EQ(prepare_upload_wav_with_program(script("exit 0"), tone(), work(), no_cancel).error(),
            "ffmpeg 未生成输出文件");
  // Far more than a pipe holds, on both streams: drained while waiting, trimmed in the text.
  const auto talkative =
      script("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; echo ' end ' >&2; exit 1");
  const auto said = prepare_upload_wav_with_program(talkative, tone(), work(), no_cancel);
  ASSERT_FALSE(said);
  EXPECT_TRUE(said.error().starts_with("ffmpeg 归一失败: eee")) << said.error().substr(0, 40);
  EXPECT_TRUE(said.error().ends_with("e end")) << said.error().substr(said.error().size() - 10);
}

TEST_F(XunfeiNormalize, OversizedSourceIsRefusedBeforeTheExtension) {
  const auto big = dir.path() / "big.pcm";
  testing::write_file(big, "");
  // Growing an empty file sets the size without writing half a gigabyte of data. It is one byte
  // above the limit of 536870912, and the ".pcm" name does not exempt it.
  fs::resize_file(big, 536'870'913);
  EXPECT_EQ(prepare_upload_wav_with_program(dir.path() / "no-such-ffmpeg", big, work(), no_cancel).error(),
            "音频文件过大（536870913 bytes），超过 536870912 bytes 限制。");
}

// The stand-in writes its pid and sleeps; the wait must end it, not outlive it.
class XunfeiNormalizeStuck : public XunfeiNormalize {
 protected:
  // exec puts sleep in place of the shell under the same pid, so the pid in the file belongs to
  // the process that must be killed. Without it, killing the shell could leave sleep running on
  // its own.
  fs::path sleeper() { return script("echo $$ > '" + (dir.path() / "pid").string() + "'\nexec sleep 30"); }
  bool child_gone() {
    const pid_t pid = std::stoi(testing::read_file(dir.path() / "pid"));
    // Signal 0 sends nothing and just tests whether the pid exists. A killed child that nobody has
    // waited for still exists as a zombie, so ESRCH shows that it was reaped as well as killed.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
  }
};

TEST_F(XunfeiNormalizeStuck, CancelKillsAndReapsTheConversion) {
  CancelContext cancel{.state = nullptr, .request_id = "r", .flag = std::make_shared<std::atomic<bool>>(false)};
  std::thread canceller([&] {
    // The pid file shows that the child is running, so the cancel hits the wait and not an earlier
    // check. The flag is atomic because this thread sets it while the conversion reads it.
    testing::wait_until([&] { return fs::exists(dir.path() / "pid"); }, std::chrono::seconds(10));
    cancel.flag->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result = prepare_upload_wav_with_program(sleeper(), tone(), work(), cancel);
  canceller.join();
  EXPECT_EQ(result.error(), "转写已取消");
  // The script sleeps for 30 seconds, so finishing within 10 shows that the cancel ended the wait
  // and not the child's own exit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(child_gone());
}

TEST_F(XunfeiNormalizeStuck, TimeOutFollowsTheRemuxRule) {
  // Each second of the rule lasts 5 ms: 121 "seconds" for this half-second source.
  const auto result =
      prepare_upload_wav_with_program(sleeper(), tone(), work(), no_cancel, std::chrono::milliseconds(5));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("ffmpeg 归一超时（12")) << result.error();
  EXPECT_TRUE(child_gone());
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr::normalize
