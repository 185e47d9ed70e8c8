#pragma once
// The process-wide request to stop: set once when the program is told to end (a termination
// signal, or the end of the runtime), read by long operations that must then end early and leave
// nothing half done.
namespace kerno::utils::stop_request {

void request_stop();
bool stop_requested();

}  // namespace kerno::utils::stop_request
