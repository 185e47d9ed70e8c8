#pragma once
// One running engine: its settings, model, jobs, and the documents its endpoints answer.

#include "config.hpp"
#include "jobs.hpp"
#include "model_holder.hpp"
#include "prepare.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kerno::engine {

std::string_view engine_build_stamp();
std::string_view engine_version();

class Engine {
 public:
  explicit Engine(EngineConfig config);

  const EngineConfig& config() const { return config_; }
  ModelHolder& model() { return model_; }
  JobManager& jobs() { return jobs_; }
  PrepareManager& prepare() { return prepare_; }

  nlohmann::json health() const;
  nlohmann::json capabilities() const;
  nlohmann::json catalog() const;

 private:
  EngineConfig config_;
  ModelHolder model_;
  JobManager jobs_;
  PrepareManager prepare_;
};

}  // namespace kerno::engine
