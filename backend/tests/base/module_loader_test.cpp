// The window's GTK/WebKit shell, the audio code (FFmpeg, SDL2, SoundTouch), the HTTP transport
// (libcurl), the DOCX settings patch (libxml2, ICU), the desktop opener (GIO), the `--serve`
// server (cpp-httplib, libssl, Brotli), zip archives (libzip) and hashes (libcrypto) are modules
// beside the program: only the entries and commands that need them map their libraries, and a
// missing or broken module is said plainly instead of crashing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/module_loader.hpp"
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
const char* const kHttpLibraries[] = {"libcurl.so", "libnghttp2.so", "libssh2.so"};
const char* const kDocxLibraries[] = {"libxml2.so", "libicuuc.so"};
const char* const kDesktopLibraries[] = {"libgio-2.0.so"};
const char* const kServeLibraries[] = {"libcpp-httplib.so", "libssl.so", "libbrotlienc.so"};
const char* const kZipLibraries[] = {"libzip.so"};
const char* const kCryptoLibraries[] = {"libcrypto.so"};
// Modules that most commands reach (archives, hashes): a folder made to try another module holds
// them as built, so that the command gets as far as the module tried.
const char* const kCompanionModules[] = {"kerno-zip.so", "kerno-crypto.so"};

// The module as the build made it, beside the built program.
fs::path built_module(const char* module_file) { return fs::path(KERNO_BINARY).parent_path() / module_file; }

void link_or_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

// A program folder holding the built program, the companion modules but `module_file` and,
// unless `module` is empty, a module file (`module_file`) made by `module`.
fs::path program_folder_with(const fs::path& root, const std::function<void(const fs::path&)>& module,
                             const char* module_file = kModuleFile) {
  fs::path folder = root / "program";
  fs::create_directories(folder);
  link_or_copy(KERNO_BINARY, folder / "kerno");
  for (const char* companion : kCompanionModules)
    if (std::string_view(companion) != module_file) link_or_copy(built_module(companion), folder / companion);
  if (module) module(folder / module_file);
  return folder;
}

// Module files that would fault or hang the loader: the built module cut short (an interrupted
// copy), and a pipe in its place.
void cut_short_copy_of(const char* module_file, const fs::path& p) {
  fs::copy_file(built_module(module_file), p);
  fs::resize_file(p, fs::file_size(p) / 2);
}
void pipe_at(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

// The built module with the build it names changed in place (the same size): a module left from
// another build of the program.
void other_build_of(const char* module_file, const fs::path& p) {
  std::string bytes = read_file(built_module(module_file));
  const std::string build = std::string(KERNO_VERSION) + "+";
  const auto at = bytes.find(build);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(build, at + 1), std::string::npos);
  bytes[at] = bytes[at] == '9' ? '8' : '9';
  write_file(p, bytes);
}

// The smallest library this test process has mapped (not one of the C runtime's, which a second
// copy would upset), padded with zeros to the size of the built module: a loadable library of
// the right size that lacks the module's entry.
void padded_library_as(const char* module_file, const fs::path& p) {
  const std::uintmax_t size = fs::file_size(built_module(module_file));
  const std::string_view runtime[] = {"ld-linux", "libc.", "libm.", "libdl.", "libpthread.", "librt.", "libstdc++", "libgcc_s"};
  std::ifstream maps("/proc/self/maps");
  fs::path smallest;
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.find('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    const fs::path library = line.substr(slash);
    const std::string name = library.filename().string();
    if (std::ranges::any_of(runtime, [&](std::string_view r) { return name.starts_with(r); })) continue;
    std::error_code ec;
    const auto library_size = fs::file_size(library, ec);
    if (!ec && library_size < size && (smallest.empty() || library_size < fs::file_size(smallest))) smallest = library;
  }
  ASSERT_FALSE(smallest.empty());
  fs::copy_file(smallest, p);
  fs::resize_file(p, size);
}

// `argv` run as run_process does, killed after a minute so that a hang fails instead of
// stalling the suite.
ProcessResult run_bounded(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env) {
  argv.insert(argv.begin(), {"/usr/bin/timeout", "--signal=KILL", "60"});
  return run_process(argv, env);
}

TEST(WindowModule, MissingOrBrokenModuleIsSaidPlainly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_module;  // none: the module is missing
    const char* text;                                  // in the Chinese message
    const char* reason;                                // of the desktop log line
  };
  const Case cases[] = {
      {"missing", nullptr, "缺少程序组件 kerno-window.so", "reason=missing"},
      {"not a shared object",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "\x7f" "ELF" "\x02\x01\x01" " cut short"; },
       "程序组件 kerno-window.so 已损坏", "reason=unloadable"},
      {"a library without the entry", [](const fs::path& p) { padded_library_as(kModuleFile, p); },
       "程序组件 kerno-window.so 已损坏", "reason=entry_missing"},
      {"cut short", [](const fs::path& p) { cut_short_copy_of(kModuleFile, p); }, "程序组件 kerno-window.so 已损坏",
       "reason=unloadable"},
      {"a pipe", pipe_at, "程序组件 kerno-window.so 已损坏", "reason=unloadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path folder = program_folder_with(root.path(), c.make_module);
    auto r = run_bounded({(folder / "kerno").string()}, {{"XDG_DATA_HOME", root.path().string()},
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
ProcessResult run_with_loader_record(const std::vector<std::string>& args,
                                     std::map<std::string, std::optional<std::string>> env = {}) {
  TempDir home;
  std::vector<std::string> argv{KERNO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  env.insert({{"XDG_DATA_HOME", home.path().string()},
              {"KERNO_SKIP_BUNDLED_ASR", "1"},
              {"LD_DEBUG", "files"},
              {"DISPLAY", std::nullopt},
              {"WAYLAND_DISPLAY", std::nullopt}});
  auto r = run_process(argv, env);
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

TEST(AudioModule, ABrokenModuleIsSaidPlainly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_module;
  };
  const Case cases[] = {
      {"cut short", [](const fs::path& p) { cut_short_copy_of("kerno-audio.so", p); }},
      {"a pipe", pipe_at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path wav = root.path() / "tone.wav";
    write_tone_wav(wav, 1.0, 16000, 440.0);
    const fs::path folder = program_folder_with(root.path(), c.make_module, "kerno-audio.so");
    auto r = run_bounded({(folder / "kerno").string(), "--invoke", "project_create_from_audio",
                          R"({"name":"录音","srcPath":")" + wav.string() + R"("})"},
                         {{"XDG_DATA_HOME", root.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("程序组件 kerno-audio.so 已损坏，无法加载，请重新安装 Kerno。"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ERROR program_module_unavailable reason=unloadable path=" + (folder / "kerno-audio.so").string()),
              std::string::npos)
        << r.err;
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
  fs::copy_file(built_module("kerno-serve.so"), folder / "kerno-serve.so");  // what `--serve` runs
  KernoServe serve(root.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, std::nullopt,
                   (folder / "kerno").string());
  auto played = serve.call("native_audio_load",
                           {{"path", inside.string()}, {"durationSec", 1.0}, {"onEvent", {{"__channel__", 1}}}});
  EXPECT_EQ(played.value("ok", true), false) << played.dump();
  EXPECT_NE(played.dump().find("缺少程序组件 kerno-audio.so"), std::string::npos) << played.dump();
}

// The `--serve` server (cpp-httplib with its TLS and Brotli libraries) is a module that only
// `--serve` loads: no other start maps those libraries or runs their start-up.
TEST(ServeModule, OnlyServeMapsTheServersLibraries) {
  const std::vector<std::string> other_starts[] = {{"--help"}, {"--invoke", "app_version"}};
  for (const auto& args : other_starts) {
    SCOPED_TRACE(args.back());
    EXPECT_FALSE(loads_any(run_with_loader_record(args).err, kServeLibraries));
  }
  TempDir home;
  KernoServe serve(home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}}, std::nullopt, KERNO_BINARY);
  ASSERT_NE(serve.port(), 0);
  const std::string maps = read_file(fs::path("/proc") / std::to_string(serve.pid()) / "maps");
  for (const char* library : kServeLibraries) EXPECT_NE(maps.find(library), std::string::npos) << library;
}

TEST(ServeModule, AMissingOrBrokenModuleIsSaidPlainly) {
  constexpr const char* kServeModule = "kerno-serve.so";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_module;  // none: the module is missing
    const char* reason;                                // of the log line
  };
  const Case cases[] = {
      {"missing", nullptr, "reason=missing"},
      {"not a shared object",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "\x7f" "ELF" "\x02\x01\x01" " cut short"; },
       "reason=unloadable"},
      {"a library without the entry", [&](const fs::path& p) { padded_library_as(kServeModule, p); },
       "reason=entry_missing"},
      {"cut short", [&](const fs::path& p) { cut_short_copy_of(kServeModule, p); }, "reason=unloadable"},
      {"a pipe", pipe_at, "reason=unloadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path folder = program_folder_with(root.path(), c.make_module, kServeModule);
    auto r = run_bounded({(folder / "kerno").string(), "--serve", "--port", "0"},
                         {{"XDG_DATA_HOME", root.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("http://127.0.0.1:"), std::string::npos) << r.out;
    const std::string text = c.make_module ? std::string("程序组件 kerno-serve.so 已损坏，无法加载，请重新安装 Kerno。")
                                           : "缺少程序组件 kerno-serve.so（应在 " + folder.string() + "），请重新安装 Kerno。";
    EXPECT_NE(r.err.find("无法启动 Kerno 网页服务：" + text), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("ERROR program_module_unavailable ") + c.reason + " path=" +
                         (folder / kServeModule).string()),
              std::string::npos)
        << r.err;
  }
}

// Modules loaded one after another are each loaded as themselves: the second file is opened under
// the lowest free descriptor number, which the first one's loading had used.
TEST(ModuleLoader, ModulesLoadedOneAfterAnotherAreEachThemselves) {
  for (const char* name : {"one", "two"}) {
    SCOPED_TRACE(name);
    const std::string prefix = std::string("kerno_test_") + name;
    auto entry = base::module_loader::load_entry(std::string("kerno-test-") + name + ".so", (prefix + "_entry").c_str(),
                                                 (prefix + "_build").c_str(), name);
    ASSERT_TRUE(entry) << entry.error().detail;
    EXPECT_STREQ(reinterpret_cast<const char* (*)()>(*entry)(), name);
  }
}

// Commands that reach a library module, run headless: an Ollama check against a closed loopback
// port (the HTTP transport), a DOCX export with the polish as tracked changes into `folder` (the
// settings patch), opening the data folder (the desktop opener), a plain DOCX export (a zip
// archive, no settings patch) and a project made from a subtitle file (its content's SHA-256).
struct ModuleCommand {
  const char* module_file;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
};

std::vector<ModuleCommand> library_module_commands(const fs::path& folder) {
  const fs::path answers = folder / "dialog-answers.json";
  write_file(answers, nlohmann::json{{"save", (folder / "稿.docx").string()}}.dump());
  const nlohmann::json docx = {{"defaultFilename", "稿.docx"},
                               {"title", "访谈"},
                               {"exportMode", "clean"},
                               {"segments", nlohmann::json::array()},
                               {"polishedParagraphs", {"今天天气很好。"}},
                               {"polishBeforeJoined", "今天天气不错。"},
                               {"polishCorrectedLines", {"今天天气很好。"}},
                               {"polishTrackChanges", true}};
  const fs::path plain_answers = folder / "plain-dialog-answers.json";
  write_file(plain_answers, nlohmann::json{{"save", (folder / "纯稿.docx").string()}}.dump());
  nlohmann::json plain_docx = docx;
  plain_docx["defaultFilename"] = "纯稿.docx";
  plain_docx["polishTrackChanges"] = false;
  const fs::path subtitles = folder / "访谈.srt";
  write_file(subtitles, "1\n00:00:00,000 --> 00:00:01,500\n今天天气很好。\n");
  return {
      {"kerno-http.so",
       {"--invoke", "ollama_detect_status", R"({"req":{"tagsUrl":"http://127.0.0.1:9/api/tags"}})"},
       {}},
      {"kerno-docx.so", {"--invoke", "export_docx", docx.dump()}, {{"KERNO_TEST_DIALOG_ANSWERS", answers.string()}}},
      {"kerno-desktop.so", {"--invoke", "open_app_data_folder"}, {}},
      {"kerno-zip.so", {"--invoke", "export_docx", plain_docx.dump()}, {{"KERNO_TEST_DIALOG_ANSWERS", plain_answers.string()}}},
      {"kerno-crypto.so",
       {"--invoke", "create_project_from_text", nlohmann::json{{"name", "字幕"}, {"srcPath", subtitles.string()}}.dump()},
       {}},
  };
}

TEST(LibraryModules, OnlyCommandsUsingThemLoadTheirLibraries) {
  TempDir work;
  const auto commands = library_module_commands(work.path());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    bool http, docx, zip, crypto;
  };
  // libcurl's TLS and libzip bring libcrypto themselves.
  const Case cases[] = {
      {"help", {"--help"}, {}, false, false, false, false},
      {"invoke app_version", {"--invoke", "app_version"}, {}, false, false, false, false},
      {"Ollama check", commands[0].args, commands[0].env, true, false, false, true},
      {"DOCX export with tracked changes", commands[1].args, commands[1].env, false, true, true, true},
      {"plain DOCX export", commands[3].args, commands[3].env, false, false, true, true},
      {"project from a subtitle file", commands[4].args, commands[4].env, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_with_loader_record(c.args, c.env);
    EXPECT_EQ(loads_any(r.err, kHttpLibraries), c.http);
    EXPECT_EQ(loads_any(r.err, kDocxLibraries), c.docx);
    EXPECT_EQ(loads_any(r.err, kZipLibraries), c.zip);
    EXPECT_EQ(loads_any(r.err, kCryptoLibraries), c.crypto);
    // Opening and revealing launch desktop applications, so no case here reaches GIO.
    EXPECT_FALSE(loads_any(r.err, kDesktopLibraries));
  }
  EXPECT_TRUE(fs::exists(work.path() / "稿.docx"));
  EXPECT_TRUE(fs::exists(work.path() / "纯稿.docx"));
}

TEST(LibraryModules, AMissingOrBrokenModuleIsSaidPlainly) {
  struct Damage {
    const char* name;
    std::function<void(const char* module_file, const fs::path&)> make_module;  // none: missing
    const char* reason;                                                        // of the log line
  };
  const Damage damages[] = {
      {"missing", nullptr, "missing"},
      {"cut short", [](const char* module_file, const fs::path& p) { cut_short_copy_of(module_file, p); }, "unloadable"},
      {"a pipe", [](const char*, const fs::path& p) { pipe_at(p); }, "unloadable"},
      {"another build", other_build_of, "other_build"},
  };
  TempDir listing;
  const std::size_t command_count = library_module_commands(listing.path()).size();
  for (const auto& damage : damages) {
    for (std::size_t i = 0; i < command_count; ++i) {
      TempDir root;
      const ModuleCommand command = library_module_commands(root.path())[i];
      SCOPED_TRACE(::testing::Message() << command.module_file << ", " << damage.name);
      const fs::path folder = program_folder_with(
          root.path(), damage.make_module ? [&](const fs::path& p) { damage.make_module(command.module_file, p); }
                                          : std::function<void(const fs::path&)>(),
          command.module_file);
      auto env = command.env;
      env.insert({{"XDG_DATA_HOME", root.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
      std::vector<std::string> argv{(folder / "kerno").string()};
      argv.insert(argv.end(), command.args.begin(), command.args.end());
      auto r = run_bounded(argv, env);
      const std::string name = command.module_file;
      const std::string reason = damage.reason;
      const std::string text = reason == "missing"       ? "缺少程序组件 " + name + "（应在 " + folder.string() + "），请重新安装 Kerno。"
                               : reason == "other_build" ? "程序组件 " + name + " 与本程序的版本不一致，请重新安装 Kerno。"
                                                         : "程序组件 " + name + " 已损坏，无法加载，请重新安装 Kerno。";
      EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("ERROR program_module_unavailable reason=" + reason + " path=" + (folder / name).string()),
                std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
}  // namespace kerno::testing
