#pragma once

// Retry rule shared by the online transcription, speech-to-text and LLM request loops.

#include "utils/http.hpp"

namespace kerno::utils::postprocess_http {

// True when the request failed while connecting, by a time-out, or while sending before
// any response arrived; such a request is worth sending again.
bool is_retryable_cloud_transport(const http::HttpError& error);

}  // namespace kerno::utils::postprocess_http
