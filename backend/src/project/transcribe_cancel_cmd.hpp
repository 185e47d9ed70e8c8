#pragma once
#include "utils/cancel_registry.hpp"

namespace kerno::project::transcribe_cancel_cmd {

// Running transcriptions by request id.
struct TranscribeCancelState : kerno::utils::CancelRegistry {};

}  // namespace kerno::project::transcribe_cancel_cmd
