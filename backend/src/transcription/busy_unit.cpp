/*
 * Ties each raise of the in-flight count to a flag that moves with the object.
 */
#include "transcription/busy_unit.hpp"

#include "engine/warm.hpp"

namespace kerno::transcription {

BusyUnit BusyUnit::acquire() {
  engine::warm::inc_transcribe_in_flight();
  BusyUnit unit;
  unit.held_ = true;
  return unit;
}

BusyUnit& BusyUnit::operator=(BusyUnit&& other) noexcept {
  if (this != &other) {
    // The unit held here is given back before the other's is taken over, or its raise would never
    // be matched.
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void BusyUnit::release() {
  if (!held_) return;
  held_ = false;
  engine::warm::dec_transcribe_in_flight();
  engine::warm::record_activity_global();
}

}  // namespace kerno::transcription
