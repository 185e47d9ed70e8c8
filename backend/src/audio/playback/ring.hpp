#pragma once
// The lock-free single-producer single-consumer ring of f32 samples between the decode
// thread and the render callback, split into its two ends.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kerno::audio::playback::ring {

inline constexpr std::size_t kRingCapacity = 384'000;

// A hand-over from the stream being played to a new one written after it: the consumer plays
// the old stream to `cut_at` (or on, until the new one has enough), then goes on in the new one,
// which begins at `resume_at`. What lies between is the old stream's read-ahead.
struct Splice {
  std::uint64_t cut_at = 0;
  std::uint64_t resume_at = 0;
  // Where the new stream begins in the medium, and its rate.
  std::uint64_t start_us = 0;
  std::uint32_t rate_milli = 1000;
  // A flush after the splice was posted makes it void.
  std::uint64_t flush_generation = 0;
};

// Positions only grow; a slot is the position modulo the capacity. The producer publishes
// `written` after storing its samples, the consumer publishes `read` after taking them. The
// producer posts a splice (its fields first, then `splice_posted`); the consumer takes it
// and clears the flag.
struct Queue {
  explicit Queue(std::size_t capacity) : slots(std::max<std::size_t>(capacity, 1)) {}
  std::vector<float> slots;
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> read{0};
  Splice splice;
  std::atomic<bool> splice_posted{false};
};

// The decode thread's end.
class Producer {
 public:
  explicit Producer(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  // Samples that can be written now.
  std::size_t vacant() const {
    const std::uint64_t used =
        queue_->written.load(std::memory_order_relaxed) - queue_->read.load(std::memory_order_acquire);
    return queue_->slots.size() - static_cast<std::size_t>(used);
  }
  // The consumer has taken everything written.
  bool drained() const { return vacant() >= queue_->slots.size(); }
  std::size_t capacity() const { return queue_->slots.size(); }
  std::uint64_t write_position() const { return queue_->written.load(std::memory_order_relaxed); }
  std::uint64_t read_position() const { return queue_->read.load(std::memory_order_acquire); }
  bool splice_posted() const { return queue_->splice_posted.load(std::memory_order_acquire); }
  // Only while no splice is posted.
  void post_splice(const Splice& splice) {
    queue_->splice = splice;
    queue_->splice_posted.store(true, std::memory_order_release);
  }
  // Writes as many of `n` samples as fit; returns how many.
  std::size_t push(const float* samples, std::size_t n) {
    const std::size_t count = std::min(n, vacant());
    const std::uint64_t at = queue_->written.load(std::memory_order_relaxed);
    const std::size_t size = queue_->slots.size();
    for (std::size_t i = 0; i < count; ++i) queue_->slots[static_cast<std::size_t>((at + i) % size)] = samples[i];
    queue_->written.store(at + count, std::memory_order_release);
    return count;
  }

 private:
  std::shared_ptr<Queue> queue_;
};

// The render callback's end; nothing here allocates or waits.
class Consumer {
 public:
  explicit Consumer(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  bool pop(float& sample) {
    const std::uint64_t at = queue_->read.load(std::memory_order_relaxed);
    if (at == queue_->written.load(std::memory_order_acquire)) return false;
    sample = queue_->slots[static_cast<std::size_t>(at % queue_->slots.size())];
    queue_->read.store(at + 1, std::memory_order_release);
    return true;
  }
  // Drops everything queued in one step: the read position jumps to the write position.
  void discard_all() { queue_->read.store(queue_->written.load(std::memory_order_acquire), std::memory_order_release); }
  bool empty() const {
    return queue_->read.load(std::memory_order_relaxed) == queue_->written.load(std::memory_order_acquire);
  }
  std::uint64_t read_position() const { return queue_->read.load(std::memory_order_relaxed); }
  std::uint64_t write_position() const { return queue_->written.load(std::memory_order_acquire); }
  // The sample at `position`, between the read and the write position.
  float at(std::uint64_t position) const { return queue_->slots[static_cast<std::size_t>(position % queue_->slots.size())]; }
  // Takes everything before `position` (at most the write position) in one step.
  void skip_to(std::uint64_t position) { queue_->read.store(position, std::memory_order_release); }
  std::size_t capacity() const { return queue_->slots.size(); }
  // The posted splice, or null.
  const Splice* splice() const {
    return queue_->splice_posted.load(std::memory_order_acquire) ? &queue_->splice : nullptr;
  }
  void end_splice() { queue_->splice_posted.store(false, std::memory_order_release); }

 private:
  std::shared_ptr<Queue> queue_;
};

inline std::pair<Producer, Consumer> make_ring(std::size_t capacity = kRingCapacity) {
  auto queue = std::make_shared<Queue>(capacity);
  return {Producer(queue), Consumer(queue)};
}

}  // namespace kerno::audio::playback::ring
