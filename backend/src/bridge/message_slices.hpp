#pragma once
// A long call from the window's page arrives as several messages, each a slice of its text, so that
// the page never posts the whole text in one task. A slice message is
//   "\x01slice <id> <index> <count>\n" followed by its text,
// which no JSON call can be (JSON never starts with a control character). The assembler puts the
// slices of one id together in order and hands the whole text once the last one is in. A slice out
// of order, of a count other than its first slice's, or of an id that is not under way (its call was
// completed or dropped) is refused, and the call it belongs to is dropped: never a mix of two calls.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::bridge::message_slices {

struct Slice {
  std::uint64_t id = 0;
  std::size_t index = 0;
  std::size_t count = 0;
  std::string_view text;
};

// The slice `message` holds, or nothing when it is a whole call (or no well-formed slice).
std::optional<Slice> parse(std::string_view message);

// Whether `message` is meant as a slice (starts with the slice mark), well formed or not.
bool is_slice(std::string_view message);

class Assembler {
 public:
  enum class Outcome { Partial, Complete, Refused };
  struct Result {
    Outcome outcome;
    std::string text;  // the whole call when Complete, why when Refused
  };

  // `max_bytes` bounds one call's whole text; `max_open` the calls under way at once (the oldest
  // is dropped past it).
  explicit Assembler(std::size_t max_bytes, std::size_t max_open = 8) : max_bytes_(max_bytes), max_open_(max_open) {}

  Result add(const Slice& slice);
  // A slice message as it came (see is_slice); a malformed one is refused.
  Result add(std::string_view message);
  std::size_t open_calls() const { return open_.size(); }

 private:
  struct Call {
    std::size_t count = 0;
    std::size_t next = 0;
    std::uint64_t started = 0;
    std::string text;
  };
  Result refuse(std::uint64_t id, std::string why);

  std::size_t max_bytes_;
  std::size_t max_open_;
  std::uint64_t started_ = 0;
  std::map<std::uint64_t, Call> open_;
};

}  // namespace kerno::bridge::message_slices
