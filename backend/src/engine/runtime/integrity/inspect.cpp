/*
 * Judges the installed runtime from the disk on every call, without a cache. The marker is read
 * and parsed first and gives the version and the executable's path; then the executable, the
 * recorded verify state and the support files are checked in turn, and the first problem found
 * becomes the detail of a "corrupt" record. Both public functions run this same inspection, so the
 * executable is handed out exactly when the status would read "installed".
 */
#include "engine/runtime/integrity/inspect.hpp"

#include <fmt/format.h>

#include <array>

#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::runtime::integrity::inspect {

namespace fs = std::filesystem;

namespace {

// The limit itself is refused: 1024 bytes is too small, 1025 passes.
constexpr std::uintmax_t kMinExecutableBytes = 1024;  // an executable must be larger

// For display and JSON only, since the conversion may alter a path that is not valid UTF-8.
std::string path_text(const fs::path& p) { return utils::text::to_valid_utf8(p.string()); }

// Keeps the fields already filled in, so a corrupt record can still name its version and path.
InstalledRuntimeInfo corrupt(InstalledRuntimeInfo info, std::string detail) {
  info.status = "corrupt";
  info.detail = std::move(detail);
  return info;
}

// The first support file next to the executable that is missing or empty.
std::optional<std::string> support_file_problem(const fs::path& exe_dir) {
  struct Support {
    const char* label;
    fs::path relative;
  };
  const std::array<Support, 3> files = {{{"FunASR 资源", fs::path("_internal") / "funasr" / "version.txt"},
                                         {"FFmpeg", fs::path("_internal") / "ffmpeg"},
                                         {"FFprobe", fs::path("_internal") / "ffprobe"}}};
  for (const auto& [label, relative] : files) {
    const fs::path full = exe_dir / relative;
    std::error_code ec;
    auto status = fs::status(full, ec);
    if (ec || !fs::exists(status)) {
      // A missing file may be reported through the status alone, without an error code; the
      // substitute gives the message a reason either way.
      const auto missing = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
      return fmt::format("{} 缺失: {} ({})", label, path_text(full), missing.message());
    }
    // `ec` is tested last because file_size sets it and returns the largest value on failure,
    // which the comparison with 0 would let through.
    if (!fs::is_regular_file(status) || fs::file_size(full, ec) == 0 || ec)
      return fmt::format("{} 文件异常: {}", label, path_text(full));
  }
  return std::nullopt;
}

}  // namespace

void to_json(Json& j, const InstalledRuntimeInfo& info) {
  j = Json::object();
  j["status"] = info.status;
  j["version"] = or_null(info.version);
  j["previousVersion"] = or_null(info.previous_version);
  j["executablePath"] = or_null(info.executable_path);
  j["rootDir"] = info.root_dir;
  j["detail"] = or_null(info.detail);
  j["lastVerifyError"] = or_null(info.last_verify_error);
  j["lastInstallPhase"] = or_null(info.last_install_phase);
}

namespace {

// Carries the executable as a real path beside its text form, so resolve_installed_executable does
// not have to rebuild it from converted text.
struct Inspection {
  InstalledRuntimeInfo info;
  fs::path executable;
};

Inspection inspect(const fs::path& app_data_root) {
  Inspection out;
  InstalledRuntimeInfo& info = out.info;
  info.root_dir = path_text(catalog::layout::runtime_root(app_data_root));

  auto bytes = utils::whole_file::read_file(catalog::layout::marker_path(app_data_root));
  if (!bytes) {
    // Without a readable marker, an existing runtime folder means a damaged installation; with no
    // folder the status stays at its default, "missing".
    if (catalog::layout::runtime_root_exists(app_data_root))
      info = corrupt(std::move(info), "local runtime marker 缺失，请清除后重新下载安装组件。");
    return out;
  }
  auto marker = catalog::marker::parse_marker(*bytes);
  if (!marker) {
    info = corrupt(std::move(info), marker.error());
    return out;
  }

  // Copied before the file checks, so the report shows them even when one of those checks fails.
  info.version = marker->version;
  info.previous_version = marker->previous_version;
  info.last_verify_error = marker->last_verify_error;
  info.last_install_phase = marker->last_install_phase;
  out.executable = catalog::layout::version_dir(app_data_root, marker->version) / marker->exe_relpath;
  info.executable_path = path_text(out.executable);

  std::error_code ec;
  auto status = fs::status(out.executable, ec);
  if (ec || !fs::exists(status)) {
    const auto missing = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    info = corrupt(std::move(info), fmt::format("local runtime 可执行文件缺失: {}", missing.message()));
  } else if (!fs::is_regular_file(status) || fs::file_size(out.executable, ec) <= kMinExecutableBytes || ec) {
    // The size test in this branch also needs its trailing `ec`: a failed file_size returns a huge
    // value that would pass as large enough.
    info = corrupt(std::move(info), "local runtime 可执行文件过小或不可执行");
  } else if (marker->verify_state == "corrupt") {
    // The recorded verify failure is considered after the executable itself, so a file missing now
    // is named rather than an older error.
    info = corrupt(std::move(info),
                   marker->last_verify_error.value_or("local runtime 上次健康验证失败，请重新验证或重新下载安装组件。"));
  } else if (auto problem = support_file_problem(out.executable.parent_path())) {
    info = corrupt(std::move(info), *problem);
  } else {
    // The one place that sets "installed", reached when all the checks above have passed.
    info.status = "installed";
  }
  return out;
}

}  // namespace

InstalledRuntimeInfo inspect_installed_runtime(const fs::path& app_data_root) { return inspect(app_data_root).info; }

std::optional<fs::path> resolve_installed_executable(const fs::path& app_data_root) {
  auto inspection = inspect(app_data_root);
  // The path is withheld for a corrupt runtime even though the inspection may have filled it in.
  if (inspection.info.status != "installed") return std::nullopt;
  return inspection.executable;
}

}  // namespace kerno::engine::runtime::integrity::inspect
