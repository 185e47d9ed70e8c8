/*
 * Parses slice headers and rebuilds long calls, keeping one open entry per id. Index 0 opens an
 * entry, each further slice must match its count and next index, and the last one moves the text
 * out and removes the entry.
 */
#include "bridge/message_slices.hpp"

#include <algorithm>
#include <charconv>

namespace kerno::bridge::message_slices {

namespace {

constexpr std::string_view kMark = "\x01slice ";

// The unsigned number at the start of `in` followed by `separator`, consumed.
template <typename T>
std::optional<T> take_number(std::string_view& in, char separator) {
  T value{};
  auto [end, ec] = std::from_chars(in.data(), in.data() + in.size(), value);
  // The end check comes before *end is read. Given "12 0 3" and a space, this yields 12 and leaves
  // "0 3".
  if (ec != std::errc{} || end == in.data() || end == in.data() + in.size() || *end != separator) return std::nullopt;
  in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
  return value;
}

}  // namespace

bool is_slice(std::string_view message) { return message.starts_with(kMark); }

std::optional<Slice> parse(std::string_view message) {
  if (!is_slice(message)) return std::nullopt;
  message.remove_prefix(kMark.size());
  auto id = take_number<std::uint64_t>(message, ' ');
  auto index = id ? take_number<std::size_t>(message, ' ') : std::nullopt;
  auto count = index ? take_number<std::size_t>(message, '\n') : std::nullopt;
  // An earlier failed field leaves count empty, so this one test covers all three.
  if (!count || *count == 0 || *index >= *count) return std::nullopt;
  // The text is a view into the caller's message and is valid only while that buffer lives.
  return Slice{.id = *id, .index = *index, .count = *count, .text = message};
}

Assembler::Result Assembler::refuse(std::uint64_t id, std::string why) {
  open_.erase(id);
  return {Outcome::Refused, std::move(why)};
}

Assembler::Result Assembler::add(std::string_view message) {
  auto slice = parse(message);
  if (!slice) return {Outcome::Refused, "malformed slice"};
  return add(*slice);
}

Assembler::Result Assembler::add(const Slice& slice) {
  if (slice.index == 0) {
    if (open_.contains(slice.id)) return refuse(slice.id, "slice call started twice");
    // With the default limit of 8, a ninth call evicts the one with the lowest start number; its
    // later slices are then refused as not under way.
    if (open_.size() >= max_open_) {
      auto oldest = std::min_element(open_.begin(), open_.end(),
                                     [](const auto& a, const auto& b) { return a.second.started < b.second.started; });
      open_.erase(oldest);
    }
    open_.emplace(slice.id, Call{.count = slice.count, .next = 0, .started = ++started_, .text = {}});
  }
  auto at = open_.find(slice.id);
  if (at == open_.end()) return {Outcome::Refused, "slice of a call not under way"};
  Call& call = at->second;
  if (slice.count != call.count) return refuse(slice.id, "slice count differs within one call");
  if (slice.index != call.next) return refuse(slice.id, "slice out of order");
  if (call.text.size() + slice.text.size() > max_bytes_) return refuse(slice.id, "call too large");
  call.text.append(slice.text);
  // For a count of 3, next becomes 1 and 2 (Partial), then 3 (Complete).
  if (++call.next < call.count) return {Outcome::Partial, {}};
  // Moved out first, because erase destroys the entry that call refers to.
  std::string whole = std::move(call.text);
  open_.erase(at);
  return {Outcome::Complete, std::move(whole)};
}

}  // namespace kerno::bridge::message_slices
