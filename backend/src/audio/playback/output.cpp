/*
 * Connects a device's output stream to the engine. It picks the render callback for the configured
 * sample type, giving it the clock and the ring's consumer, and wraps the fault channel in an
 * error callback. Platform errors are reduced there to the kinds the engine reacts to and sent on
 * to its thread, so no recovery happens inside the callback.
 */
#include "audio/playback/output.hpp"

namespace kerno::audio::playback::output {

FaultKind fault_kind_for(host::ErrorCategory category) {
  using enum host::ErrorCategory;
  switch (category) {
    case Rerouted: return FaultKind::Rerouted;
    case Invalidated: return FaultKind::Invalidated;
    case DeviceUnavailable: return FaultKind::DeviceUnavailable;
    case DeviceBusy: return FaultKind::DeviceBusy;
    case PermissionDenied: return FaultKind::PermissionDenied;
    case Xrun: return FaultKind::Xrun;
    // The remaining categories become Other, which the engine only logs, without a rebuild or a
    // change to playback.
    default: return FaultKind::Other;
  }
}

std::string category_sentence(host::ErrorCategory category) {
  using enum host::ErrorCategory;
  switch (category) {
    case Rerouted: return "The audio route changed and the stream was moved to another device";
    case Invalidated: return "The stream configuration is no longer valid and must be rebuilt";
    case DeviceUnavailable: return "The requested device is no longer available";
    case DeviceBusy: return "The requested device is temporarily busy";
    case PermissionDenied: return "Access to the audio device was denied";
    case Xrun: return "An underrun or overrun occurred in the audio stream";
    case HostUnavailable: return "The audio host is not available";
    case InvalidArgument: return "An invalid argument was passed to the audio backend";
    case RealtimeDenied: return "Real-time scheduling was denied";
    case ResourceLimit: return "The audio backend reached a resource limit";
    case Unsupported: return "The configuration or operation is not supported";
    case Backend: break;
  }
  return "An unclassified audio backend error occurred";
}

namespace {

template <class T>
host::RenderFn render_fn(std::shared_ptr<clock::SharedClock> clock, ring::Consumer consumer) {
  // std::function needs a copyable target, so the state sits behind a shared_ptr; copies of the
  // function then drain one ring and share one rate.
  auto callback = std::make_shared<RenderCallback<T>>(std::move(clock), std::move(consumer));
  return [callback](void* out, std::size_t n) { callback->render(static_cast<T*>(out), n); };
}

}  // namespace

std::expected<std::unique_ptr<host::OutputStream>, std::string> build_output_stream(
    host::OutputDevice& device, const host::StreamConfig& config, std::shared_ptr<clock::SharedClock> clock,
    ring::Consumer consumer, channel::Sender<StreamFault> faults) {
  host::RenderFn render;
  // Only one branch runs, so the clock and the consumer are moved at most once. Other is refused
  // before the device is asked for a stream.
  switch (config.format) {
    case host::SampleFormat::F32: render = render_fn<float>(std::move(clock), std::move(consumer)); break;
    case host::SampleFormat::I16: render = render_fn<std::int16_t>(std::move(clock), std::move(consumer)); break;
    case host::SampleFormat::U16: render = render_fn<std::uint16_t>(std::move(clock), std::move(consumer)); break;
    case host::SampleFormat::Other: return std::unexpected(std::string("unsupported sample format"));
  }
  auto on_error = [faults = std::move(faults)](host::ErrorCategory category, const std::string& message) {
    // An empty platform message is replaced by the category's sentence, so the engine's texts
    // built from it are not left blank.
    faults.send(StreamFault{fault_kind_for(category), message.empty() ? category_sentence(category) : message});
  };
  return device.build_stream(config, std::move(render), std::move(on_error));
}

}  // namespace kerno::audio::playback::output
