// The window's GTK/WebKit shell and the audio code (FFmpeg, SDL2, SoundTouch) are modules beside
// the program: only the entries that need them map their libraries, and a missing or broken module
// is said plainly instead of crashing.
#include <gtest/gtest.h>

#include <fstream>

#include "kerno_test_paths.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleFile = "kerno-window.so";
const char* const kWindowLibraries[] = {"libwebkit2gtk-4.1.so", "libgtk-3.so"};
const char* const kAudioLibraries[] = {"libavcodec.so", "libavformat.so", "libSDL2-2.0.so", "libSoundTouch.so"};

// The path of a shared object this test process has mapped, found by name.
fs::path mapped_library(std::string_view name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.find('/');
    if (slash != std::string::npos && line.find(name, slash) != std::string::npos) return line.substr(slash);
  }
  return {};
}

// A program folder holding the built program and, unless `module` is empty, a module file
// made by `module`.
fs::path program_folder_with(const fs::path& root, const std::function<void(const fs::path&)>& module) {
  fs::path folder = root / "program";
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_hard_link(KERNO_BINARY, folder / "kerno", ec);
  if (ec) fs::copy_file(KERNO_BINARY, folder / "kerno");
  if (module) module(folder / kModuleFile);
  return folder;
}

TEST(WindowModule, MissingOrBrokenModuleIsSaidPlainly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_module;  // none: the module is missing
    const char* text;                                  // in the Chinese message
    const char* reason;                                // of the desktop log line
  };
  const fs::path other_library = mapped_library("libsqlite3.so");
  ASSERT_FALSE(other_library.empty());
  const Case cases[] = {
      {"missing", nullptr, "缺少程序组件 kerno-window.so", "reason=missing"},
      {"not a shared object",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "\x7f" "ELF" "\x02\x01\x01" " cut short"; },
       "程序组件 kerno-window.so 已损坏", "reason=unloadable"},
      {"a library without the entry", [&](const fs::path& p) { fs::copy_file(other_library, p); },
       "程序组件 kerno-window.so 已损坏", "reason=entry_missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path folder = program_folder_with(root.path(), c.make_module);
    auto r = run_process({(folder / "kerno").string()}, {{"XDG_DATA_HOME", root.path().string()},
                                                          {"HOME", root.path().string()},
                                                          {"KERNO_SKIP_BUNDLED_ASR", "1"},
                                                          {"DISPLAY", std::nullopt},
                                                          {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("无法打开 Kerno 窗口：") + c.text), std::string::npos) << r.err;
    const std::string log = read_file(data_root_for(root.path()) / "logs" / "desktop.log");
    EXPECT_NE(log.find(std::string("\tERROR program_module_unavailable ") + c.reason + " path=" +
                       (folder / kModuleFile).string()),
              std::string::npos)
        << log;
  }
}

// Whether the loader's record of what it mapped ("file=<name> [0];  needed by ..." lines)
// names any of `libraries`.
template <std::size_t N>
bool loads_any(const std::string& loader_output, const char* const (&libraries)[N]) {
  for (const char* library : libraries)
    if (loader_output.find(std::string("file=") + library) != std::string::npos) return true;
  return false;
}

// The built program run with `args` on a fresh data root without a display, with the loader's
// record of what it mapped on standard error.
ProcessResult run_with_loader_record(const std::vector<std::string>& args) {
  TempDir home;
  std::vector<std::string> argv{KERNO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv, {{"XDG_DATA_HOME", home.path().string()},
                              {"KERNO_SKIP_BUNDLED_ASR", "1"},
                              {"LD_DEBUG", "files"},
                              {"DISPLAY", std::nullopt},
                              {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_NE(r.err.find("file=libsqlite3.so"), std::string::npos);  // the record is there at all
  return r;
}

TEST(WindowModule, OnlyTheWindowLoadsGtkAndWebKit) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool window_libraries;
  };
  const Case cases[] = {
      {"help", {"--help"}, false},
      {"invoke", {"--invoke", "app_version"}, false},
      // Without a display the window stops at GTK's start, after its module is loaded.
      {"window", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loads_any(run_with_loader_record(c.args).err, kWindowLibraries), c.window_libraries);
  }
}

TEST(WindowModule, ServeRunsWithoutGtkAndWebKit) {
  TempDir home;
  KernoServe serve(home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}}, std::nullopt, KERNO_BINARY);
  ASSERT_NE(serve.port(), 0);
  const std::string maps = read_file(fs::path("/proc") / std::to_string(serve.pid()) / "maps");
  EXPECT_NE(maps.find("libsqlite3.so"), std::string::npos);
  for (const char* library : kWindowLibraries) EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

TEST(AudioModule, OnlyReadingOrPlayingAudioLoadsTheAudioLibraries) {
  TempDir work;
  const fs::path wav = work.path() / "tone.wav";
  write_tone_wav(wav, 1.0, 16000, 440.0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool audio_libraries;
  };
  const Case cases[] = {
      {"help", {"--help"}, false},
      {"invoke without audio", {"--invoke", "app_version"}, false},
      {"importing a recording", {"--invoke", "project_create_from_audio", R"({"name":"录音","srcPath":")" + wav.string() + R"("})"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_with_loader_record(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(loads_any(r.err, kAudioLibraries), c.audio_libraries);
  }
}

TEST(AudioModule, WithoutTheModuleImportAndPlaybackSayWhatIsMissing) {
  TempDir root;
  const fs::path wav = root.path() / "tone.wav";
  write_tone_wav(wav, 1.0, 16000, 440.0);
  const std::string before = read_file(wav);
  const fs::path folder = program_folder_with(root.path(), nullptr);
  const std::map<std::string, std::optional<std::string>> env{{"XDG_DATA_HOME", root.path().string()},
                                                             {"KERNO_SKIP_BUNDLED_ASR", "1"}};
  auto r = run_process({(folder / "kerno").string(), "--invoke", "project_create_from_audio",
                        R"({"name":"录音","srcPath":")" + wav.string() + R"("})"},
                       env);
  EXPECT_NE(r.out.find("缺少程序组件 kerno-audio.so（应在 " + folder.string() + "），请重新安装 Kerno。"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("损坏"), std::string::npos) << r.out;  // the recording is not called damaged
  EXPECT_NE(r.err.find("ERROR program_module_unavailable reason=missing path=" + (folder / "kerno-audio.so").string()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(wav), before);
  auto projects = run_process({(folder / "kerno").string(), "--invoke", "project_list"}, env);
  EXPECT_EQ(projects.out, "[]\n") << projects.out;

  // Playback is not told there is no output device (the file lies under the data root, where
  // playback may read).
  const fs::path inside = data_root_for(root.path()) / "tone.wav";
  fs::copy_file(wav, inside);
  KernoServe serve(root.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, std::nullopt,
                   (folder / "kerno").string());
  auto played = serve.call("native_audio_load",
                           {{"path", inside.string()}, {"durationSec", 1.0}, {"onEvent", {{"__channel__", 1}}}});
  EXPECT_EQ(played.value("ok", true), false) << played.dump();
  EXPECT_NE(played.dump().find("缺少程序组件 kerno-audio.so"), std::string::npos) << played.dump();
}

}  // namespace
}  // namespace kerno::testing
