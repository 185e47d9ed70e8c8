#pragma once
// The lock-free single-producer single-consumer ring of f32 samples between the decode
// thread and the render callback, split into its two ends.
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/lockfree/spsc_queue.hpp>

namespace kerno::native_audio::ring {

inline constexpr std::size_t kRingCapacity = 384'000;

using Queue = boost::lockfree::spsc_queue<float>;

// The decode thread's end.
class Producer {
 public:
  explicit Producer(std::shared_ptr<Queue> queue, std::size_t capacity = kRingCapacity)
      : queue_(std::move(queue)), capacity_(capacity) {}
  // Samples that can be written now.
  std::size_t vacant() const { return queue_->write_available(); }
  // The consumer has taken everything written.
  bool drained() const { return vacant() >= capacity_; }
  // Writes as many of `n` samples as fit; returns how many.
  std::size_t push(const float* samples, std::size_t n) { return queue_->push(samples, n); }

 private:
  std::shared_ptr<Queue> queue_;
  std::size_t capacity_;
};

// The render callback's end; pops never allocate.
class Consumer {
 public:
  explicit Consumer(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  bool pop(float& sample) { return queue_->pop(sample); }
  // Discards up to `limit` samples; returns how many.
  std::size_t discard(std::size_t limit) {
    float scratch[256];
    std::size_t total = 0;
    while (total < limit) {
      std::size_t want = limit - total < 256 ? limit - total : 256;
      std::size_t got = queue_->pop(scratch, want);
      total += got;
      if (got < want) break;
    }
    return total;
  }
  bool empty() const { return queue_->read_available() == 0; }

 private:
  std::shared_ptr<Queue> queue_;
};

inline std::pair<Producer, Consumer> make_ring(std::size_t capacity = kRingCapacity) {
  auto queue = std::make_shared<Queue>(capacity);
  return {Producer(queue, capacity), Consumer(queue)};
}

}  // namespace kerno::native_audio::ring
