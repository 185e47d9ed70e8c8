#pragma once
// Where the recogniser's files live: the model cache laid out like the hub cache,
// or the system PocketSphinx model as a fallback.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::engine {

namespace fs = std::filesystem;

inline constexpr std::string_view kDefaultHubModelId =
    "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";
inline constexpr std::string_view kBundleId = "default-paraformer-v1";

// Files of one recogniser directory, relative to it. The language model is kept as
// "model.pt": the pack format guards that name as the weight file, and PocketSphinx
// detects the binary n-gram format from the contents.
inline constexpr std::string_view kAcousticDir = "en-us";
inline constexpr std::string_view kLanguageModelFile = "model.pt";
inline constexpr std::string_view kDictionaryFile = "cmudict-en-us.dict";
inline constexpr std::uint64_t kMinLanguageModelBytes = 10ull * 1024 * 1024;

// Names inside the system model directory (Debian's pocketsphinx-en-us).
inline constexpr std::string_view kSystemLanguageModelFile = "en-us.lm.bin";

struct RecognizerFiles {
  fs::path acoustic_dir;
  fs::path language_model;
  fs::path dictionary;
};

enum class ModelSource { cache, system };

struct ResolvedModel {
  fs::path dir;
  RecognizerFiles files;
  ModelSource source;
};

// Checks a hub model id: every "/"-separated part must be non-empty, not "." or "..",
// and free of "\". Returns the reason when refused.
std::optional<std::string> hub_model_id_problem(std::string_view id);

// Relative paths (with "/") that a complete recogniser directory must hold.
std::vector<std::string> required_model_files();

// Files of a directory in the cache layout, when all of them are present.
std::optional<RecognizerFiles> complete_cache_model_dir(const fs::path& dir);

// Candidate directories of a hub id under a ModelScope cache, first one the prepare
// job writes to.
std::vector<fs::path> cache_dirs_for(const fs::path& modelscope_cache, std::string_view hub_id);

std::optional<ResolvedModel> find_cached_model(const fs::path& modelscope_cache, std::string_view hub_id);

std::optional<RecognizerFiles> system_model_files(const fs::path& system_dir);

// One file to copy when a cache directory is filled from the system model.
struct CopyItem {
  fs::path source;
  std::string target;  // relative to the target directory
  std::uint64_t bytes = 0;
};

std::expected<std::vector<CopyItem>, std::string> copy_plan_from_system(const fs::path& system_dir);

struct CopyHooks {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  std::function<void()> after_file;
};

enum class CopyOutcome { done, cancelled };

// Copies the plan into target_dir; each file goes through a ".part" sibling and is
// renamed when complete, so a cut copy never leaves a short file under the real name.
std::expected<CopyOutcome, std::string> copy_model_files(const std::vector<CopyItem>& plan,
                                                         const fs::path& target_dir, const CopyHooks& hooks);

}  // namespace kerno::engine
