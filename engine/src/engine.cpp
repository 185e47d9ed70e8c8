/*
 * Ties settings, model, jobs and preparation into one engine and builds the JSON documents that
 * describe it. Health, capabilities and catalog are put together afresh on request from the
 * settings and the current state of the model holder and job manager. They change nothing
 * themselves. Script options can alter the reported status, build stamp and endpoint list, so that
 * an application can be tested against an engine that looks unready or outdated.
 */
#include "engine.hpp"

#include "audio_decode.hpp"
#include "engine_build_stamp.hpp"

#include <fmt/format.h>

namespace kerno::engine {

namespace {

// An absent value becomes JSON null, so the key stays in the document and readers can tell "none"
// from an empty string.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

nlohmann::json optional_path(const std::optional<fs::path>& path) {
  return path ? nlohmann::json(path->string()) : nlohmann::json();
}

// The recogniser's model is English (en-US) only, whatever hub id it is stored under.
nlohmann::json recognition_languages() { return nlohmann::json::array({"en"}); }

// What the engine calls itself and its model in the answers people read.
constexpr std::string_view kEngineName = "PocketSphinx";
constexpr std::string_view kRecognizerLabel = "PocketSphinx 英语模型（en-US）";

}  // namespace

std::string_view engine_build_stamp() { return KERNO_ENGINE_BUILD_STAMP; }
std::string_view engine_version() { return KERNO_ENGINE_VERSION; }

// The initialisers pass config_, not the parameter, which has been moved from by then. Members are
// built in declaration order, so config_ must stay first and model_ must stay ahead of jobs_.
// Destruction runs in reverse, which ends the job worker while the model it uses still exists.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)), model_(config_), jobs_(config_, model_), prepare_(config_) {}

// Several keys carry the same fact: the active, VAD and required-model keys all repeat model_ok,
// which says whether resolve() found a model. Model, queue and FFmpeg state are read one after
// another, so the document is not a single atomic snapshot.
nlohmann::json Engine::health() const {
  const auto resolved = model_.resolve();
  const bool model_ok = resolved.has_value();
  // The default model counts as cached from either place, the models root or the system directory,
  // even when another model is configured.
  const bool default_ok = model_.cached_in_models_root(kDefaultHubModelId) ||
                          system_model_files(config_.system_model_dir).has_value();
  // With nothing loaded, model_memory_matches_config is true, as there is no conflict, while
  // selected_model_ready is false, because an empty optional doesn't equal the configured id.
  const auto loaded = model_.loaded_model_id();
  const bool ffmpeg_ok = ffmpeg_available();
  // A scripted status replaces "ok" and thereby also turns ready_for_transcribe false, even with
  // the model and FFmpeg in place.
  const auto status = config_.script.health_status.value_or("ok");
  const auto queue = jobs_.counts();
  const auto& model = config_.model;
  nlohmann::json health = {
      {"service", "kerno-asr"},
      {"status", status},
      {"version", engine_version()},
      {"sidecar_build", config_.script.stale_build.value_or(std::string(engine_build_stamp()))},
      {"transcription_mode", "funasr"},
      {"recognizer", "pocketsphinx"},
      {"engine", kEngineName},
      {"model_label", kRecognizerLabel},
      {"ffmpeg_ok", ffmpeg_ok},
      {"funasr_import_ok", true},
      {"funasr_ready", model_ok},
      {"funasr_model_configured", true},
      {"funasr_model_explicit_from_env", model.explicit_from_env},
      {"funasr_model_id", model.hub_id},
      {"funasr_model_source", resolved ? (resolved->source == ModelSource::cache ? "cache" : "system") : nullptr},
      {"funasr_model_dir", resolved ? nlohmann::json(resolved->dir.string()) : nlohmann::json()},
      {"funasr_loaded_model_id", optional_text(loaded)},
      {"model_loaded_in_memory", loaded.has_value()},
      {"model_memory_matches_config", !loaded || *loaded == model.hub_id},
      {"funasr_default_model_cached", default_ok},
      {"funasr_active_model_cached", model_ok},
      {"funasr_vad_model_cached", model_ok},
      {"funasr_required_models_cached", model_ok},
      {"selected_model_ready", model_ok && loaded == model.hub_id},
      {"ready_for_transcribe", model_ok && ffmpeg_ok && status == "ok"},
      {"funasr_device", "cpu"},
      {"funasr_device_source", "auto"},
      {"funasr_loaded_device", loaded ? nlohmann::json("cpu") : nlohmann::json()},
      {"funasr_language", config_.language},
      {"recognition_languages", recognition_languages()},
      {"kerno_models_root", optional_path(config_.models_root)},
      {"modelscope_cache", optional_path(config_.modelscope_cache)},
      {"local_token_required", !config_.token.empty()},
      {"inference_queue_pending", queue.pending},
      {"inference_queue_running", queue.running},
      {"inference_requested_workers", 1},
      {"inference_max_workers", 1},
  };
  // These keys appear only after a refusal. funasr_model_id then names the default model, so this
  // is where a reader learns that the requested one was not used.
  if (model.rejected_env) {
    health["funasr_model_env_rejected"] = *model.rejected_env;
    health["funasr_model_env_error"] = model.rejected_reason.value_or("");
  }
  return health;
}

nlohmann::json Engine::capabilities() const {
  nlohmann::json root = {
      {"service", "kerno-asr"},
      {"version", engine_version()},
      {"health", "/health"},
      {"transcribe", "/v1/transcribe"},
      {"transcribe_async", "/v1/transcribe/async"},
      {"transcribe_status", "/v1/transcribe/status"},
      {"transcribe_cancel", "/v1/transcribe/cancel"},
      {"warmup", "/v1/models/warmup"},
      {"prepare_status", "/v1/models/prepare-status"},
      {"unload", "/v1/models/unload"},
      {"recognition_languages", recognition_languages()},
  };
  // A scripted stale build leaves out the preparation and catalog endpoints, so a client that goes
  // by this list sees an engine lacking them. Only the list changes here.
  if (!config_.script.stale_build) {
    root["prepare_model_async"] = "/v1/models/prepare/async";
    root["prepare_cancel"] = "/v1/models/prepare-cancel";
    root["model_catalog"] = "/v1/models/catalog";
  }
  return root;
}

nlohmann::json Engine::catalog() const {
  const auto loaded = model_.loaded_model_id();
  const auto item = [&](std::string_view hub_id) {
    const bool active = hub_id == config_.model.hub_id;
    // The active model also counts as cached when resolve() finds it elsewhere, such as in the
    // system directory. Another model has to be in the models root.
    const bool cached = model_.cached_in_models_root(hub_id) || (active && model_.resolve().has_value());
    nlohmann::json entry = {{"hub_model_id", hub_id},
                            {"active", active},
                            {"cached", cached},
                            {"ready_for_transcribe", cached && active && ffmpeg_available()},
                            {"loaded", loaded && *loaded == hub_id},
                            {"label", kRecognizerLabel},
                            {"languages", recognition_languages()}};
    if (hub_id == kDefaultHubModelId) {
      entry["catalog_id"] = "paraformer-long-vad-punc";
      entry["recommend_long_audio"] = true;
      // The size hint is the sum of the files that would be copied from the system directory;
      // without such a plan the key is left out.
      if (auto plan = copy_plan_from_system(config_.system_model_dir)) {
        std::uint64_t bytes = 0;
        for (const auto& file : *plan) bytes += file.bytes;
        // Adding half a unit before the shift rounds to the nearest 1,048,576 bytes: 1,600,000
        // bytes shows as 2 and 1,500,000 as 1.
        entry["disk_hint"] = fmt::format("约 {} MB", (bytes + (1 << 19)) >> 20);
      }
    }
    return entry;
  };
  // The default model is listed first, and the configured one is added only if it differs, so the
  // list has one or two entries and no duplicate.
  auto items = nlohmann::json::array({item(kDefaultHubModelId)});
  if (config_.model.hub_id != kDefaultHubModelId) items.push_back(item(config_.model.hub_id));
  return {{"items", items}};
}

}  // namespace kerno::engine
