/*
 * Opens a shared object beside the executable, checks it and returns the address of its entry
 * function. The file is opened first, then its type and size are checked, then it is loaded
 * through the same descriptor, and its build text is compared before the entry is handed out. Each
 * failing step yields a LoadFailure, which is turned into one text for the user and one for the
 * log. load_entry_table joins these steps and calls the entry to get the module's table.
 */
#include "base/module_loader.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "utils/module_table.hpp"

namespace kerno::base::module_loader {

namespace fs = std::filesystem;

namespace {

fs::path program_folder() {
  std::error_code ec;
  // The link names the real executable, so a start through a symbolic link still finds the modules
  // beside the actual file.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// dlerror clears its message once read, so a second call in a row gives an empty string.
std::string loader_error() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

// "<file>=<bytes>" lines, one per module, compiled into the program by its build; test
// programs, which load no module file, have none.
extern "C" [[gnu::weak]] const char* kerno_recorded_module_sizes();

namespace {

std::optional<std::uintmax_t> recorded_size(std::string_view file_name) {
  // A weak function that nothing defines has a null address; calling it without this test would
  // crash.
  if (kerno_recorded_module_sizes == nullptr) return std::nullopt;
  std::string_view rest = kerno_recorded_module_sizes();
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    // The last line may lack a newline, and removing line.size() + 1 would then run past the end;
    // the minimum prevents that.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    // For "kerno-docx.so=81920" the name takes 13 characters, so index 13 must be '='. This keeps
    // a name that is merely the beginning of a longer one from matching.
    if (!line.starts_with(file_name) || line.size() <= file_name.size() || line[file_name.size()] != '=') continue;
    const std::string_view digits = line.substr(file_name.size() + 1);
    std::uintmax_t size = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), size).ec == std::errc()) return size;
  }
  return std::nullopt;
}

// Owns the descriptor, so each early return in load_entry closes it; setting fd to -1 gives up
// that ownership.
struct OpenModule {
  int fd = -1;
  ~OpenModule() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the module without blocking on whatever lies in its place, and accepts only a regular
// file of the size its build recorded: a cut-short file would fault once mapped, and a pipe
// would hang the loader. The file is then loaded through this descriptor.
std::expected<void, LoadFailure> open_module_file(const fs::path& path, OpenModule& module) {
  module.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (module.fd < 0) {
    // Only a file that does not exist counts as missing. Other errors, such as denied permission,
    // are reported as unloadable with the system's text.
    if (errno == ENOENT) return std::unexpected(LoadFailure{LoadFailure::Kind::Missing, path, ""});
    return std::unexpected(LoadFailure{LoadFailure::Kind::Unloadable, path, std::strerror(errno)});
  }
  struct stat st {};
  // fstat examines the opened file rather than the path, so replacing the path afterwards does not
  // change what was checked.
  if (::fstat(module.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(LoadFailure{LoadFailure::Kind::Unloadable, path, "not a regular file"});
  const auto expected_size = recorded_size(path.filename().string());
  // Without a recorded size this check is skipped. With 81920 recorded and 40960 found, the detail
  // reads "40960 bytes, the build made 81920".
  if (expected_size && static_cast<std::uintmax_t>(st.st_size) != *expected_size)
    return std::unexpected(LoadFailure{LoadFailure::Kind::Unloadable, path,
                                       fmt::format("{} bytes, the build made {}", st.st_size, *expected_size)});
  return {};
}

}  // namespace

std::expected<void*, LoadFailure> load_entry(std::string_view file_name, const char* entry_symbol,
                                             const char* build_symbol, std::string_view expected_build) {
  const fs::path path = program_folder() / file_name;
  OpenModule module;
  if (auto opened = open_module_file(path, module); !opened) return std::unexpected(opened.error());
  const std::string by_descriptor = fmt::format("/proc/self/fd/{}", module.fd);
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the module's symbols from resolving references in objects loaded later.
  void* handle = dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(LoadFailure{LoadFailure::Kind::Unloadable, path, loader_error()});
  auto* build = reinterpret_cast<const char* (*)()>(dlsym(handle, build_symbol));
  void* entry = dlsym(handle, entry_symbol);
  if (!build || !entry) {
    // Read before dlclose, which may replace the pending message.
    std::string detail = loader_error();
    dlclose(handle);
    return std::unexpected(LoadFailure{LoadFailure::Kind::NoEntry, path, detail});
  }
  if (std::string_view(build()) != expected_build) {
    // The text is copied before dlclose, because the string build() returns may lie in the
    // module's own memory.
    std::string detail = fmt::format("module build {}, program build {}", build(), expected_build);
    dlclose(handle);
    return std::unexpected(LoadFailure{LoadFailure::Kind::OtherBuild, path, detail});
  }
  // The loader knows a module by the name it was opened under: the descriptor stays open with
  // the module, so no later module is opened under the same number and taken for this one.
  module.fd = -1;
  return entry;
}

std::string failure_text(const LoadFailure& failure) {
  const std::string name = failure.path.filename().string();
  switch (failure.kind) {
    case LoadFailure::Kind::Missing:
      return fmt::format("缺少程序组件 {}（应在 {}），请重新安装 Kerno。", name, failure.path.parent_path().string());
    case LoadFailure::Kind::OtherBuild:
      return fmt::format("程序组件 {} 与本程序的版本不一致，请重新安装 Kerno。", name);
    case LoadFailure::Kind::Unloadable:
    // Both kinds share the damaged-component text below; the log line still tells them apart.
    case LoadFailure::Kind::NoEntry:
      break;
  }
  return fmt::format("程序组件 {} 已损坏，无法加载，请重新安装 Kerno。", name);
}

std::string failure_log_line(const LoadFailure& failure) {
  const char* reason = "missing";
  switch (failure.kind) {
    case LoadFailure::Kind::Missing: reason = "missing"; break;
    case LoadFailure::Kind::Unloadable: reason = "unloadable"; break;
    case LoadFailure::Kind::NoEntry: reason = "entry_missing"; break;
    case LoadFailure::Kind::OtherBuild: reason = "other_build"; break;
  }
  // The detail label appears only with a detail, so a missing file ends the line after its path.
  return fmt::format("ERROR program_module_unavailable reason={} path={}{}{}", reason, failure.path.string(),
                     failure.detail.empty() ? "" : " detail=", failure.detail);
}

}  // namespace kerno::base::module_loader

namespace kerno::utils::module_table {

Table<void> load_entry_table(std::string_view file_name, const char* entry_symbol, const char* build_symbol,
                             std::string_view expected_build) {
  namespace loader = base::module_loader;
  auto entry = loader::load_entry(file_name, entry_symbol, build_symbol, expected_build);
  // On failure the caller gets a null table with the user's text, while the technical reason goes
  // to stderr.
  if (!entry) {
    std::cerr << loader::failure_log_line(entry.error()) << std::endl;
    return {nullptr, loader::failure_text(entry.error())};
  }
  // The entry address is called here as a function without arguments; what it returns becomes the
  // table, with an empty error text.
  return {reinterpret_cast<const void* (*)()>(*entry)(), {}};
}

}  // namespace kerno::utils::module_table
