/*
 * Locates recogniser files in the model cache or the system directory and copies the system set
 * into the cache layout. A hub id becomes a list of candidate directories, and the first complete
 * one wins. Filling a cache directory takes two steps: a plan lists sources, target names and
 * sizes, then the copier works through it with progress and cancel hooks. Both layouts share the
 * acoustic and dictionary names but name the language model differently.
 */
#include "model_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace kerno::engine {

namespace {

constexpr std::array<std::string_view, 7> kAcousticFiles = {
    "feat.params", "mdef", "means", "noisedict", "sendump", "transition_matrices", "variances"};

// The error_code overload makes a missing or unreachable path count as false instead of throwing.
bool is_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Empty parts are kept so that callers can refuse them: "a//b" gives "a", "" and "b", and an empty
// id gives one empty part. The views point into id, which must outlive them.
std::vector<std::string_view> split_parts(std::string_view id) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = id.find('/', start);
    parts.push_back(id.substr(start, slash == std::string_view::npos ? id.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string escaped_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '.')
      out += "___";
    else
      out += c;
  }
  return out;
}

}  // namespace

// The number of parts is not limited here; cache_dirs_for asks for exactly two. Because parts are
// joined into paths, a ".." let through would lead out of the cache directory.
std::optional<std::string> hub_model_id_problem(std::string_view id) {
  for (const auto part : split_parts(id)) {
    if (part.empty()) return std::string("empty path part");
    if (part == "." || part == "..") return fmt::format("path part \"{}\"", part);
    if (part.find('\\') != std::string_view::npos) return std::string("backslash in path part");
  }
  return std::nullopt;
}

std::vector<std::string> required_model_files() {
  std::vector<std::string> files{std::string(kLanguageModelFile), std::string(kDictionaryFile)};
  for (const auto name : kAcousticFiles) files.push_back(fmt::format("{}/{}", kAcousticDir, name));
  return files;
}

std::optional<RecognizerFiles> complete_cache_model_dir(const fs::path& dir) {
  for (const auto& rel : required_model_files()) {
    if (!is_file_at(dir / rel)) return std::nullopt;
  }
  std::error_code ec;
  const auto lm_size = fs::file_size(dir / kLanguageModelFile, ec);
  // The size must exceed the minimum of 10485760 bytes; a file of exactly that size is refused, as
  // is one whose size cannot be read.
  if (ec || lm_size <= kMinLanguageModelBytes) return std::nullopt;
  return RecognizerFiles{dir / kAcousticDir, dir / kLanguageModelFile, dir / kDictionaryFile};
}

// Order matters: find_cached_model takes the first complete directory, and preparation writes to
// the front one. For "ns/m.1" the list starts with models/ns/m.1 and models/ns/m___1, then repeats
// both names under hub/models and hub, six in all. An id that is refused or does not have two
// parts gives an empty list.
std::vector<fs::path> cache_dirs_for(const fs::path& modelscope_cache, std::string_view hub_id) {
  const auto parts = split_parts(hub_id);
  if (parts.size() != 2 || hub_model_id_problem(hub_id)) return {};
  const std::array<fs::path, 3> bases = {modelscope_cache / "models", modelscope_cache / "hub" / "models",
                                         modelscope_cache / "hub"};
  std::vector<fs::path> dirs;
  for (const auto& base : bases) {
    for (const auto& name : {std::string(parts[1]), escaped_name(parts[1])}) {
      auto dir = base / std::string(parts[0]) / name;
      // A name without dots is unchanged by escaping, so both spellings give the same path;
      // dropping the repeat leaves three candidates.
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
    }
  }
  return dirs;
}

std::optional<ResolvedModel> find_cached_model(const fs::path& modelscope_cache, std::string_view hub_id) {
  for (const auto& dir : cache_dirs_for(modelscope_cache, hub_id)) {
    if (auto files = complete_cache_model_dir(dir)) return ResolvedModel{dir, *files, ModelSource::cache};
  }
  return std::nullopt;
}

// Checks presence alone; the minimum language model size is applied to cache directories, not
// here.
std::optional<RecognizerFiles> system_model_files(const fs::path& system_dir) {
  RecognizerFiles files{system_dir / kAcousticDir, system_dir / kSystemLanguageModelFile,
                        system_dir / kDictionaryFile};
  for (const auto name : kAcousticFiles) {
    if (!is_file_at(files.acoustic_dir / name)) return std::nullopt;
  }
  if (!is_file_at(files.language_model) || !is_file_at(files.dictionary)) return std::nullopt;
  return files;
}

std::expected<std::vector<CopyItem>, std::string> copy_plan_from_system(const fs::path& system_dir) {
  if (!system_model_files(system_dir)) return std::unexpected(fmt::format("no recogniser model in {}", system_dir.string()));
  std::vector<CopyItem> plan;
  std::error_code ec;
  auto add = [&](const fs::path& src, std::string target) {
    plan.push_back(CopyItem{src, std::move(target), fs::file_size(src, ec)});
  };
  std::vector<fs::path> acoustic;
  // Takes all regular files of the acoustic directory, including those beyond the seven required
  // names.
  for (const auto& entry : fs::directory_iterator(system_dir / kAcousticDir, ec)) {
    if (entry.is_regular_file(ec)) acoustic.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the copy order repeatable.
  std::sort(acoustic.begin(), acoustic.end());
  for (const auto& src : acoustic) add(src, fmt::format("{}/{}", kAcousticDir, src.filename().string()));
  add(system_dir / kDictionaryFile, std::string(kDictionaryFile));
  // The system name en-us.lm.bin becomes model.pt here. Being last in the plan, it is still absent
  // when a copy into an empty directory is cut short, so complete_cache_model_dir refuses that
  // directory.
  add(system_dir / kSystemLanguageModelFile, std::string(kLanguageModelFile));
  if (ec) return std::unexpected(fmt::format("reading {}: {}", system_dir.string(), ec.message()));
  return plan;
}

std::expected<CopyOutcome, std::string> copy_model_files(const std::vector<CopyItem>& plan,
                                                         const fs::path& target_dir, const CopyHooks& hooks) {
  // Sizes are summed over the whole plan, so progress runs once from start to end rather than
  // restarting for each file.
  std::uint64_t total = 0;
  for (const auto& item : plan) total += item.bytes;
  std::uint64_t done = 0;
  std::vector<char> buffer(1 << 20);
  for (const auto& item : plan) {
    const auto target = target_dir / item.target;
    auto part = target;
    // The += operator extends the file name itself, whereas /= would add a new path component.
    part += ".part";
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("create {}: {}", target.parent_path().string(), ec.message()));
    std::ifstream in(item.source, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("open {}", item.source.string()));
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("create {}", part.string()));
    while (in) {
      // Checked before each block of up to 1 MiB, so a cancel takes effect within one block. The
      // current partial file is removed, while files already renamed stay in place.
      if (hooks.cancel && hooks.cancel->load()) {
        out.close();
        fs::remove(part, ec);
        return CopyOutcome::cancelled;
      }
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = in.gcount();
      if (got <= 0) break;
      out.write(buffer.data(), got);
      if (!out) return std::unexpected(fmt::format("write {}", part.string()));
      done += static_cast<std::uint64_t>(got);
      if (hooks.progress) hooks.progress(done, total);
    }
    // Closing flushes buffered data, so a full disk may show up only now; the stream is tested
    // again before the rename.
    out.close();
    if (!out) return std::unexpected(fmt::format("write {}", part.string()));
    fs::rename(part, target, ec);
    if (ec) return std::unexpected(fmt::format("rename {}: {}", part.string(), ec.message()));
    if (hooks.after_file) hooks.after_file();
  }
  return CopyOutcome::done;
}

}  // namespace kerno::engine
