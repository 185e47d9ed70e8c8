#include "transcribe/busy_unit.hpp"

#include "asr_sidecar/warm.hpp"

namespace kerno::transcribe {

BusyUnit BusyUnit::acquire() {
  asr_sidecar::warm::inc_transcribe_in_flight();
  BusyUnit unit;
  unit.held_ = true;
  return unit;
}

BusyUnit& BusyUnit::operator=(BusyUnit&& other) noexcept {
  if (this != &other) {
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void BusyUnit::release() {
  if (!held_) return;
  held_ = false;
  asr_sidecar::warm::dec_transcribe_in_flight();
  asr_sidecar::warm::record_activity_global();
}

}  // namespace kerno::transcribe
