/*
 * Finds the model files, loads the decoder on first use and lends it to one caller at a time. The
 * decoder stays loaded between calls until it is unloaded. Where both mutexes are needed,
 * decoder_mutex_ is taken before state_mutex_, and that order must be kept to avoid a deadlock.
 */
#include "model_holder.hpp"

namespace kerno::engine {

std::optional<ResolvedModel> ModelHolder::resolve() const {
  if (config_.modelscope_cache) {
    if (auto cached = find_cached_model(*config_.modelscope_cache, config_.model.hub_id)) return cached;
  }
  if (auto files = system_model_files(config_.system_model_dir))
    return ResolvedModel{config_.system_model_dir, *files, ModelSource::system};
  return std::nullopt;
}

bool ModelHolder::cached_in_models_root(std::string_view hub_id) const {
  return config_.modelscope_cache && find_cached_model(*config_.modelscope_cache, hub_id).has_value();
}

// Needs decoder_mutex_ held by the caller. A failed load leaves recognizer_ empty, so the next
// call tries again.
std::expected<void, std::string> ModelHolder::load_locked() {
  if (recognizer_) return {};
  const auto model = resolve();
  if (!model) return std::unexpected("no recogniser model found");
  auto loaded = Recognizer::load(model->files);
  if (!loaded) return std::unexpected(loaded.error());
  recognizer_ = std::move(*loaded);
  std::lock_guard state(state_mutex_);
  loaded_id_ = config_.model.hub_id;
  return {};
}

// The mutex is not recursive, so work must not call back into with_recognizer or warm.
std::expected<void, std::string> ModelHolder::with_recognizer(const std::function<void(Recognizer&)>& work) {
  std::lock_guard lock(decoder_mutex_);
  if (auto loaded = load_locked(); !loaded) return loaded;
  work(*recognizer_);
  return {};
}

std::expected<void, std::string> ModelHolder::warm() {
  std::lock_guard lock(decoder_mutex_);
  return load_locked();
}

bool ModelHolder::unload() {
  std::unique_lock lock(decoder_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  recognizer_.reset();
  std::lock_guard state(state_mutex_);
  loaded_id_.reset();
  return true;
}

// Takes just the small state lock, so it does not wait for a running recognition or load.
std::optional<std::string> ModelHolder::loaded_model_id() const {
  std::lock_guard state(state_mutex_);
  return loaded_id_;
}

}  // namespace kerno::engine
