#pragma once
// Records shared by the LLM operations: the cancel map and the labelled neighbouring
// context of an auto-punctuation request.
#include <expected>
#include <string>

#include "utils/cancel_registry.hpp"
#include "utils/json.hpp"

namespace kerno::llm::types {

// Running LLM operations by request id.
struct PostprocessCancelState : utils::CancelRegistry {};

// One line of neighbouring context: {"role", "text"}, both required.
struct NeighborContextItem {
  std::string role;
  std::string text;
  static std::expected<NeighborContextItem, std::string> from_json(const Json& j);
};

}  // namespace kerno::llm::types
