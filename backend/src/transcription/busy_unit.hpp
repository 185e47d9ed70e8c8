#pragma once
// One unit of the engine's in-flight transcription count: raised on creation, lowered
// (never below zero, then the engine's last activity recorded) exactly once, on
// release() or when the unit goes away. Moving hands the unit on.
namespace kerno::transcription {

class BusyUnit {
 public:
  // Raises the count.
  static BusyUnit acquire();
  BusyUnit() = default;
  ~BusyUnit() { release(); }
  BusyUnit(BusyUnit&& other) noexcept : held_(other.held_) { other.held_ = false; }
  BusyUnit& operator=(BusyUnit&& other) noexcept;
  BusyUnit(const BusyUnit&) = delete;
  BusyUnit& operator=(const BusyUnit&) = delete;

  void release();
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace kerno::transcription
