/*
 * Turns the pack's manifest into checked model specs and tests whether a folder tree holds those
 * models in full. parse_manifest checks only the shape of the JSON; resolve_model_specs then
 * checks version, bundle and paths and fills in defaults. The resolved specs are what
 * validate_manifest_models_cached works from, and the seed calls it on the staged copy and again
 * on the live cache. Nothing here writes to disk, and failures come back as message text.
 */
#include "engine/model_seed/manifest.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/bundled_assets.hpp"
#include "engine/model.hpp"
#include "engine/model_seed/json_fields.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::model_seed::manifest {

namespace fs = std::filesystem;

namespace {

// 100 MiB and, below, 1 MiB. A weight file must be larger than its limit, so one of exactly that
// size is refused.
constexpr std::uint64_t kParaformerMinWeightBytes = 104'857'600;
constexpr std::uint64_t kDefaultMinWeightBytes = 1'048'576;

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// An absent `required_files` stays empty and an absent or null `min_weight_bytes` stays unset;
// resolve_model_specs later replaces both with defaults chosen by hub id.
std::expected<BundledAsrModelSpec, std::string> BundledAsrModelSpec::from_json(const Json& entry) {
  if (!entry.is_object()) return std::unexpected(utils::arg_decode::invalid_type(entry, "struct BundledAsrModelSpec"));
  BundledAsrModelSpec spec;
  auto hub = json_fields::required<std::string>(entry, "hub_id");
  if (!hub) return std::unexpected(hub.error());
  spec.hub_id = std::move(*hub);
  auto files = json_fields::field_or<std::vector<std::string>>(entry, "required_files", {});
  if (!files) return std::unexpected(files.error());
  spec.required_files = std::move(*files);
  auto min = json_fields::field_or<std::optional<std::uint64_t>>(entry, "min_weight_bytes", std::nullopt);
  if (!min) return std::unexpected(min.error());
  spec.min_weight_bytes = *min;
  return spec;
}

std::optional<fs::path> resolve_bundled_asr_models_pack_root(const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    const fs::path candidate = root / kPackDirName;
    // The first root with both the manifest file and the "modelscope" folder wins, so the order of
    // `roots` is a priority. A root with only one of them is passed over.
    if (is_file(candidate / kManifestFileName) && is_dir(candidate / "modelscope")) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_bundled_asr_models_pack_root() {
  return resolve_bundled_asr_models_pack_root(base::bundled_assets::resource_roots());
}

// Stops at the first field that is missing or of the wrong type. `kerno_version` is the only
// optional one. Whether the values are supported is left to resolve_model_specs.
std::expected<BundledAsrModelsManifest, std::string> parse_manifest(std::string_view text) {
  auto doc = json_fields::parse_object(text, "BundledAsrModelsManifest");
  if (!doc) return std::unexpected(doc.error());
  BundledAsrModelsManifest out;
  auto version = json_fields::required<std::uint32_t>(*doc, "pack_version");
  if (!version) return std::unexpected(version.error());
  out.pack_version = *version;
  auto bundle = json_fields::required<std::string>(*doc, "bundle_id");
  if (!bundle) return std::unexpected(bundle.error());
  out.bundle_id = std::move(*bundle);
  auto models = json_fields::required<std::vector<BundledAsrModelSpec>>(*doc, "models");
  if (!models) return std::unexpected(models.error());
  out.models = std::move(*models);
  auto kerno_version = json_fields::field_or<std::optional<std::string>>(*doc, "kerno_version", std::nullopt);
  if (!kerno_version) return std::unexpected(kerno_version.error());
  out.kerno_version = std::move(*kerno_version);
  return out;
}

std::expected<BundledAsrModelsManifest, std::string> read_manifest_from_dir(const fs::path& pack_dir) {
  const fs::path path = pack_dir / kManifestFileName;
  auto text = utils::whole_file::read_file(path);
  if (!text) return std::unexpected(fmt::format("读取 manifest 失败（{}）: {}", path.string(), text.error()));
  auto parsed = parse_manifest(*text);
  if (!parsed) return std::unexpected(fmt::format("manifest 格式无效: {}", parsed.error()));
  return parsed;
}

// Used when the manifest names no files for a model. The id must match exactly after trimming;
// other ids get the three-file list.
std::vector<std::string> default_required_files(std::string_view hub_id) {
  const std::string id = utils::text::trim(hub_id);
  if (id == "iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch") return {"model.pt", "config.yaml"};
  if (id == "iic/speech_fsmn_vad_zh-cn-16k-common-pytorch") return {"model.pt"};
  return {"model.pt", "config.yaml", "tokens.json"};
}

std::uint64_t default_min_weight_bytes(std::string_view hub_id) {
  return utils::text::trim(hub_id) == model::kParaformerHubId ? kParaformerMinWeightBytes
                                                                               : kDefaultMinWeightBytes;
}

// Refuses rooted paths and any ".." part, even where the path would stay inside, as in
// "a/../model.pt". The answer is trimmed but not normalized: " ./model.pt " becomes "./model.pt".
std::expected<std::string, std::string> sanitize_manifest_rel_path(std::string_view path) {
  std::string trimmed = utils::text::trim(path);
  if (trimmed.empty()) return std::unexpected(std::string("内置语音模型包 manifest 含空文件路径。"));
  const fs::path p(trimmed);
  if (p.has_root_path()) return std::unexpected(fmt::format("内置语音模型包 manifest 含非法路径: {}", trimmed));
  for (const auto& part : p)
    if (part == "..") return std::unexpected(fmt::format("内置语音模型包 manifest 含非法路径: {}", trimmed));
  return trimmed;
}

std::expected<std::vector<ResolvedBundledAsrModelSpec>, std::string> resolve_model_specs(
    const BundledAsrModelsManifest& manifest) {
  if (manifest.pack_version != kSupportedPackVersion)
    return std::unexpected(
        fmt::format("不支持的模型包版本 {}（期望 {}）。", manifest.pack_version, kSupportedPackVersion));
  if (utils::text::trim(manifest.bundle_id).empty())
    return std::unexpected(std::string("内置语音模型包 manifest 缺少 bundle_id。"));
  // Compared without trimming, so an id with blanks around it passes the test above and is refused
  // here.
  if (manifest.bundle_id != kSupportedBundleId)
    return std::unexpected(
        fmt::format("不支持的模型包 bundle_id「{}」（期望 {}）。", manifest.bundle_id, kSupportedBundleId));
  if (manifest.models.empty()) return std::unexpected(std::string("内置语音模型包 manifest 未列出任何模型。"));

  std::vector<ResolvedBundledAsrModelSpec> out;
  for (const auto& model : manifest.models) {
    ResolvedBundledAsrModelSpec spec;
    spec.hub_id = utils::text::trim(model.hub_id);
    if (spec.hub_id.empty()) return std::unexpected(std::string("内置语音模型包 manifest 含空 hub_id。"));
    if (model.required_files.empty()) {
      spec.required_files = default_required_files(spec.hub_id);
    } else {
      for (const auto& file : model.required_files) {
        auto clean = sanitize_manifest_rel_path(file);
        if (!clean) return std::unexpected(clean.error());
        spec.required_files.push_back(std::move(*clean));
      }
    }
    // An explicit 0 is kept and does not fall back to the default; the weight file then only has
    // to be non-empty.
    spec.min_weight_bytes = model.min_weight_bytes.value_or(default_min_weight_bytes(spec.hub_id));
    // The first required file ending in ".pt" or ".onnx" becomes the weight file: {"config.yaml",
    // "enc.onnx", "model.pt"} gives "enc.onnx". With no such file the name stays "model.pt", which
    // the completeness check then demands although the list does not name it.
    std::string weight = "model.pt";
    for (const auto& file : spec.required_files) {
      if (file.ends_with(".pt") || file.ends_with(".onnx")) {
        weight = file;
        break;
      }
    }
    auto clean_weight = sanitize_manifest_rel_path(weight);
    if (!clean_weight) return std::unexpected(clean_weight.error());
    spec.weight_file = std::move(*clean_weight);
    out.push_back(std::move(spec));
  }
  return out;
}

// Accepts exactly one slash with a usable name on both sides: "iic/foo" gives "iic" and "foo",
// while "foo", "iic/" and "a/b/c" give none. Both parts become folder names, which is why ".",
// "..", backslashes and NUL characters are refused.
std::optional<std::pair<std::string, std::string>> hub_id_parts(std::string_view hub_id) {
  const std::string id = utils::text::trim(hub_id);
  const auto slash = id.find('/');
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos) return std::nullopt;
  std::string ns = id.substr(0, slash);
  std::string name = id.substr(slash + 1);
  for (const auto& part : {ns, name}) {
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos)
      return std::nullopt;
  }
  return std::pair{std::move(ns), std::move(name)};
}

std::expected<fs::path, std::string> safe_rel_path_under(const fs::path& base, std::string_view rel) {
  fs::path out = base;
  for (const auto& part : fs::path(rel)) {
    // Path iteration yields an empty part for a trailing slash; it is skipped along with ".".
    if (part.empty() || part == ".") continue;
    // A rooted part has to be refused before the append, because `/=` with an absolute path
    // replaces `out` and drops `base`.
    if (part == ".." || part.has_root_path()) return std::unexpected(std::string("模型路径无效。"));
    out /= part;
  }
  return out;
}

// Complete means that the required files exist as regular files and the weight file is above its
// minimum size. A file system error counts as incomplete, not as a failure of its own. Contents
// are not read, so a damaged file of sufficient size still passes.
bool looks_like_complete_model_dir(const fs::path& dir, const std::vector<std::string>& required_files,
                                   std::uint64_t min_weight_bytes, const std::string& weight_file) {
  if (!is_dir(dir)) return false;
  for (const auto& file : required_files) {
    auto path = safe_rel_path_under(dir, file);
    if (!path || !is_file(*path)) return false;
  }
  auto weight = safe_rel_path_under(dir, weight_file);
  if (!weight) return false;
  std::error_code ec;
  const auto status = fs::status(*weight, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(*weight, ec);
  return !ec && size > min_weight_bytes;
}

std::expected<void, std::string> validate_manifest_models_cached(
    const fs::path& cache_dir, const std::vector<ResolvedBundledAsrModelSpec>& models) {
  for (const auto& model : models) {
    bool complete = false;
    // An id that cannot be split leaves `complete` false, so it ends in the same error as a model
    // whose files are absent.
    if (auto parts = hub_id_parts(model.hub_id)) {
      const auto& [ns, name] = *parts;
      std::string escaped;
      // The folder may carry the name with each dot written as three underscores, so "m.v2" is
      // looked for as "m.v2" and as "m___v2".
      for (char c : name) escaped += c == '.' ? std::string("___") : std::string(1, c);
      std::vector<std::string> names = {name};
      if (escaped != name) names.push_back(escaped);
      // Three base folders times up to two names give at most six places per model. One complete
      // copy is enough, and the `||` skips the disk checks once it is found.
      for (const fs::path& base : {cache_dir / "models", cache_dir / "hub" / "models", cache_dir / "hub"}) {
        for (const auto& n : names) {
          complete = complete ||
                     looks_like_complete_model_dir(base / ns / n, model.required_files, model.min_weight_bytes,
                                                   model.weight_file);
        }
      }
    }
    if (!complete)
      return std::unexpected(fmt::format("复制后仍缺少完整模型：{}（请确认安装包未损坏）。", model.hub_id));
  }
  return {};
}

}  // namespace kerno::engine::model_seed::manifest
