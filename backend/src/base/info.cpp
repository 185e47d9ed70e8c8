/*
 * Gathers build facts and shipped texts and turns them into JSON. Bundled files are searched for
 * under the resource roots, and the licence texts fall back to compiled-in copies when no usable
 * file is found. Nothing is cached: each call reads the environment or the files again.
 */
#include "base/info.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/bundled_assets.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::base::info {

namespace fs = std::filesystem;

void to_json(Json& j, const AppBuildInfo& info) {
  // Starting from a new object drops whatever `j` held. The optional fields are assigned as well,
  // so their keys are present even without a value.
  j = Json::object();
  j["productName"] = info.product_name;
  j["version"] = info.version;
  j["identifier"] = info.identifier;
  j["platformOs"] = info.platform_os;
  j["platformArch"] = info.platform_arch;
  j["shellProfile"] = info.shell_profile;
  j["asrShellManaged"] = info.asr_shell_managed;
  j["bundledSidecarBuild"] = or_null(info.bundled_sidecar_build);
  j["appDataRoot"] = or_null(info.app_data_root);
  j["dbPath"] = or_null(info.db_path);
}

void to_json(Json& j, const ThirdPartyLicenses& licenses) {
  j = Json::object();
  j["notices"] = licenses.notices;
  j["licenseTexts"] = licenses.license_texts;
}

bool asr_shell_managed() {
  const char* v = std::getenv("KERNO_SKIP_BUNDLED_ASR");
  // An unset variable, an empty one, "0" and "true" all leave the result true; the comparison is
  // with the exact text "1".
  return !(v && std::strcmp(v, "1") == 0);
}

namespace {

const char* platform_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

// Follows NDEBUG, the macro that also turns assert off, so it reports how this source was
// compiled.
const char* shell_profile() {
#ifdef NDEBUG
  return "release";
#else
  return "debug";
#endif
}

std::optional<std::string> display(const std::optional<fs::path>& p) {
  if (!p) return std::nullopt;
  // Linux paths are arbitrary bytes while JSON text must be UTF-8, so the result is meant for
  // showing, not for opening the file again.
  return utils::text::to_valid_utf8(p->native());
}

}  // namespace

AppBuildInfo build_app_build_info(const std::optional<fs::path>& app_data_root, const std::optional<fs::path>& db_path) {
  return AppBuildInfo{
      .product_name = kProductName,
      .version = kVersion,
      .identifier = kIdentifier,
      .platform_os = "linux",
      .platform_arch = platform_arch(),
      .shell_profile = shell_profile(),
      .asr_shell_managed = asr_shell_managed(),
      .bundled_sidecar_build = bundled_assets::read_bundled_sidecar_build_stamp(),
      .app_data_root = display(app_data_root),
      .db_path = display(db_path),
  };
}

std::optional<fs::path> resolve_bundled_resource(const std::string& name) {
  // The order of the roots decides: the first one holding a regular file of that name wins. With
  // the error_code overload, a root that cannot be examined counts as no match instead of
  // throwing.
  for (const auto& root : bundled_assets::resource_roots()) {
    std::error_code ec;
    fs::path candidate = root / name;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string read_bundled_text(const std::string& name, const std::string& fallback) {
  auto path = resolve_bundled_resource(name);
  if (!path) return fallback;
  auto text = utils::whole_file::read_utf8_file(*path);
  // A file holding nothing but whitespace counts as absent. Trimming serves this test alone; the
  // text is returned with its original spacing.
  if (!text || utils::text::trim(*text).empty()) return fallback;
  // The explicit move avoids a copy, since returning a dereferenced wrapper does not move by
  // itself.
  return std::move(*text);
}

std::string app_version() { return kVersion; }

bool asr_app_manages_bundled_sidecar() { return asr_shell_managed(); }

ThirdPartyLicenses read_third_party_licenses() {
  return ThirdPartyLicenses{
      .notices = read_bundled_text("third-party-notices.txt", embedded_third_party_notices()),
      .license_texts = read_bundled_text("third-party-license-texts.txt", embedded_third_party_license_texts()),
  };
}

}  // namespace kerno::base::info
