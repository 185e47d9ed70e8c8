#pragma once
// The configured model: where its files are, and its decoder once loaded.

#include "config.hpp"
#include "model_store.hpp"
#include "recognizer.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kerno::engine {

class ModelHolder {
 public:
  explicit ModelHolder(const EngineConfig& config) : config_(config) {}

  // The seeded cache first, then the system model; looked up anew on every call.
  std::optional<ResolvedModel> resolve() const;
  bool cached_in_models_root(std::string_view hub_id) const;

  // Runs work with the loaded decoder (loading it first); one caller at a time.
  std::expected<void, std::string> with_recognizer(const std::function<void(Recognizer&)>& work);
  std::expected<void, std::string> warm();
  // False when the decoder is in use.
  bool unload();
  std::optional<std::string> loaded_model_id() const;

 private:
  std::expected<void, std::string> load_locked();

  const EngineConfig& config_;
  std::mutex decoder_mutex_;  // held while the decoder loads or recognises
  std::unique_ptr<Recognizer> recognizer_;
  mutable std::mutex state_mutex_;
  std::optional<std::string> loaded_id_;
};

}  // namespace kerno::engine
