// The program exports the core's symbols that its modules name and no others: each module
// finds everything it calls in the core (it is loaded with every symbol bound at once), shares
// the program's one copy of template data such as asio's service ids, and the loader's tables
// hold no more than that at start.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

struct Symbol {
  std::string name;
  char type = 0;  // nm's letter: U undefined, w weak undefined, W/V/u shared template copies, ...
};

// The dynamic symbol table of `file` (nm -D), or its full table with `dynamic` false.
std::vector<Symbol> symbols_of(const fs::path& file, bool dynamic = true) {
  std::vector<std::string> argv{"/usr/bin/nm", "--format=posix", file.string()};
  if (dynamic) argv.insert(argv.begin() + 1, "-D");
  const auto r = run_process(argv);
  EXPECT_EQ(r.exit_code, 0) << file << r.err;
  std::vector<Symbol> symbols;
  std::istringstream lines(r.out);
  for (std::string name, type, rest; lines >> name >> type && std::getline(lines, rest);)
    symbols.push_back({name, type.front()});
  return symbols;
}

std::set<std::string> defined_names(const std::vector<Symbol>& symbols) {
  std::set<std::string> names;
  for (const auto& s : symbols)
    if (s.type != 'U' && s.type != 'w' && s.type != 'v') names.insert(s.name.substr(0, s.name.find('@')));
  return names;
}

// The shared libraries the loader maps for `file`, as ldd resolves them.
std::vector<fs::path> needed_libraries(const fs::path& file) {
  const auto r = run_process({"/usr/bin/ldd", file.string()});
  std::vector<fs::path> libraries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find("=> /");
    if (arrow != std::string::npos) libraries.emplace_back(line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3));
  }
  return libraries;
}

std::vector<fs::path> built_modules() {
  std::vector<fs::path> modules;
  for (const auto& entry : fs::directory_iterator(fs::path(KERNO_BINARY).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("kerno-") && name.ends_with(".so")) modules.push_back(entry.path());
  }
  return modules;
}

TEST(ProgramExports, TheProgramExportsWhatItsModulesNameAndNothingElse) {
  const auto modules = built_modules();
  ASSERT_GE(modules.size(), 8u);  // audio, window, http, docx, desktop, serve, zip, crypto
  const std::set<std::string> exported = defined_names(symbols_of(KERNO_BINARY));
  const std::set<std::string> program_defines = defined_names(symbols_of(KERNO_BINARY, false));
  // What the program's own libraries name (defined or used, unversioned): the link exports the
  // program's copy of these too (std::cout, the string members the C++ runtime refers back to).
  std::set<std::string> named_by_libraries;
  for (const auto& library : needed_libraries(KERNO_BINARY))
    for (const auto& s : symbols_of(library)) named_by_libraries.insert(s.name.substr(0, s.name.find('@')));

  // Whatever a module calls in the core, and the template data it must share with it, is exported.
  std::set<std::string> named_by_modules;
  for (const auto& module : modules)
    for (const auto& s : symbols_of(module)) {
      if (s.name.find('@') != std::string::npos) continue;  // versioned: a system library's
      named_by_modules.insert(s.name);
      if (program_defines.contains(s.name))
        EXPECT_TRUE(exported.contains(s.name)) << module.filename() << " names " << s.name << ", which the program hides";
    }
  std::vector<std::string> unnamed;
  for (const auto& name : exported)
    if (!named_by_modules.contains(name) && !named_by_libraries.contains(name)) unnamed.push_back(name);
  EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " exports nothing names, e.g. " << unnamed.front();
}

// The libraries of the modules, and those they bring, are mapped only when a module is loaded:
// the program itself needs none of them, whatever its own libraries pull in.
TEST(ProgramExports, TheProgramNeedsNoLibraryOfItsModules) {
  struct Case {
    const char* module;
    std::vector<std::string> libraries;  // file name prefixes
  };
  const Case cases[] = {
      {"kerno-window.so", {"libgtk-3.so", "libwebkit2gtk-4.1.so"}},
      {"kerno-audio.so", {"libavcodec.so", "libavformat.so", "libSDL2-2.0.so", "libSoundTouch.so"}},
      {"kerno-http.so", {"libcurl.so", "libssl.so", "libnghttp2.so"}},
      {"kerno-docx.so", {"libxml2.so", "libicuuc.so"}},
      {"kerno-desktop.so", {"libgio-2.0.so"}},
      {"kerno-serve.so", {"libcpp-httplib.so", "libbrotlienc.so"}},
      {"kerno-zip.so", {"libzip.so", "libz.so", "libbz2.so"}},
      {"kerno-crypto.so", {"libcrypto.so"}},
  };
  const auto needed = needed_libraries(KERNO_BINARY);
  ASSERT_FALSE(needed.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_TRUE(fs::exists(fs::path(KERNO_BINARY).parent_path() / c.module));
    for (const auto& library : c.libraries)
      for (const auto& path : needed)
        EXPECT_FALSE(path.filename().string().starts_with(library)) << path;
  }
}

}  // namespace
}  // namespace kerno::testing
