#pragma once
#include "utils/cancel_registry.hpp"

namespace kerno::postprocess_cmd::postprocess_types {

// Running LLM operations by request id.
struct PostprocessCancelState : utils::CancelRegistry {};

}  // namespace kerno::postprocess_cmd::postprocess_types
