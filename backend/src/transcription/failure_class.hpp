#pragma once
// A failure message's machine error code and failed stage, by keyword tables, and the
// one rule by which runs record a failure from a message.
#include <string>
#include <string_view>

#include "transcription/cancel_cmd.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::failure_class {

inline constexpr const char* kCancelledMessage = cancel_cmd::kCancelled;

std::string infer_transcribe_error_code(std::string_view message);
std::string infer_failed_stage_from_message(std::string_view message);

// Fails the record's stage with the derived stage and code unless the message is the
// cancellation or the record already ended failed or cancelled. Returns the message.
std::string record_transcribe_err(TranscribeTimelineRecorder& record, std::string message);

}  // namespace kerno::transcription::failure_class
