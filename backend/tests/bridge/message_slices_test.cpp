// A call sent in slices is put together only from its own slices, in order, or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/message_slices.hpp"

namespace kerno::bridge::message_slices {
namespace {

using Outcome = Assembler::Outcome;

// Builds the wire form by hand: a \x01 byte, "slice", then id, index and count parted by single
// spaces, a newline, and the text. The hex escape ends after 01 because the "s" that follows is no
// hex digit.
std::string slice_message(std::uint64_t id, std::size_t index, std::size_t count, std::string_view text) {
  return "\x01slice " + std::to_string(id) + " " + std::to_string(index) + " " + std::to_string(count) + "\n" + std::string(text);
}

TEST(MessageSlices, ParsesTheSliceHeadAndNothingElse) {
  // The text holds a newline of its own, so the head must end at the first newline and the rest
  // must come through untouched. The message is a named local, so it outlives the parsed slice.
  const auto message = slice_message(42, 1, 3, "{\"a\":\n1}");
  auto s = parse(message);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, 42u);
  EXPECT_EQ(s->index, 1u);
  EXPECT_EQ(s->count, 3u);
  EXPECT_EQ(s->text, "{\"a\":\n1}");
  // In turn: no slice head, a count of 0, an index equal to its count (valid ones run from 0 to
  // count - 1), a missing number, an id that is no number, no newline after the head, and a
  // negative id.
  for (std::string_view bad : {"{\"cmd\":\"x\"}", "\x01slice 1 0 0\n", "\x01slice 1 2 2\nx", "\x01slice 1 0\nx",
                               "\x01slice a 0 1\nx", "\x01slice 1 0 1 x", "\x01slice -1 0 1\nx"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse(bad));
  }
  // A broken head still counts as a slice, though parse refuses it. A caller can thus tell a
  // damaged slice from a plain call, and the assembler given the raw message answers Refused.
  EXPECT_TRUE(is_slice("\x01slice a 0 1\nx"));
  EXPECT_EQ(Assembler(64).add(std::string_view("\x01slice a 0 1\nx")).outcome, Assembler::Outcome::Refused);
  EXPECT_FALSE(is_slice("{\"cmd\":\"x\"}"));
}

struct Step {
  std::uint64_t id;
  std::size_t index, count;
  const char* text;
  Outcome outcome;
  const char* whole;  // when Complete
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(MessageSlices, AssemblesOneCallFromItsOwnSlicesInOrderOrRefusesIt) {
  // A refused slice also drops the call under way with its id: in "out of order", slice 2 arriving
  // after slice 0 ends call 7, so even slice 1 is refused afterwards. Other calls are untouched:
  // the stray slice of call 8 leaves call 7 able to complete.
  const Case cases[] = {
      {"in order",
       {{7, 0, 3, "{\"cmd\":", Outcome::Partial, ""},
        {7, 1, 3, "\"x\",\"args\"", Outcome::Partial, ""},
        {7, 2, 3, ":{}}", Outcome::Complete, "{\"cmd\":\"x\",\"args\":{}}"}}},
      {"one slice", {{1, 0, 1, "{}", Outcome::Complete, "{}"}}},
      {"out of order",
       {{7, 0, 3, "a", Outcome::Partial, ""}, {7, 2, 3, "c", Outcome::Refused, ""}, {7, 1, 3, "b", Outcome::Refused, ""}}},
      {"a slice missing, then a new call",
       {{7, 0, 3, "a", Outcome::Partial, ""}, {7, 2, 3, "c", Outcome::Refused, ""}, {8, 0, 2, "x", Outcome::Partial, ""},
        {8, 1, 2, "y", Outcome::Complete, "xy"}}},
      {"a slice of a finished call",
       {{7, 0, 2, "a", Outcome::Partial, ""}, {7, 1, 2, "b", Outcome::Complete, "ab"}, {7, 1, 2, "b", Outcome::Refused, ""}}},
      {"a slice of a previous call amid the next",
       {{7, 0, 2, "a", Outcome::Partial, ""}, {8, 1, 2, "old", Outcome::Refused, ""}, {7, 1, 2, "b", Outcome::Complete, "ab"}}},
      {"a count that changes",
       {{7, 0, 3, "a", Outcome::Partial, ""}, {7, 1, 2, "b", Outcome::Refused, ""}, {7, 2, 3, "c", Outcome::Refused, ""}}},
      {"started twice", {{7, 0, 2, "a", Outcome::Partial, ""}, {7, 0, 2, "a", Outcome::Refused, ""}, {7, 1, 2, "b", Outcome::Refused, ""}}},
      {"two calls interleaved",
       {{7, 0, 2, "a", Outcome::Partial, ""}, {9, 0, 2, "x", Outcome::Partial, ""}, {9, 1, 2, "y", Outcome::Complete, "xy"},
        {7, 1, 2, "b", Outcome::Complete, "ab"}}},
      {"too large",
       {{7, 0, 2, "0123456789abcdef", Outcome::Partial, ""}, {7, 1, 2, "0123456789abcdefg", Outcome::Refused, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh assembler that takes 32 bytes of text. In "too large" the first slice
    // brings 16 bytes and the second 17, and 33 is past the limit.
    Assembler assembler(32);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      auto message = slice_message(s.id, s.index, s.count, s.text);
      // The parsed slice is dereferenced unchecked, so a step must have a count above its index;
      // broken heads belong in the parse test.
      auto result = assembler.add(*parse(message));
      EXPECT_EQ(result.outcome, s.outcome);
      if (s.outcome == Outcome::Complete) {
        EXPECT_EQ(result.text, s.whole);
      }
    }
    // Completed and refused calls must both leave nothing held, so a new case has to end with its
    // calls finished or refused.
    EXPECT_EQ(assembler.open_calls(), 0u);
  }
}

TEST(MessageSlices, PastTheLimitOfCallsUnderWayTheOldestIsDropped) {
  // The second argument allows two calls under way. Starting call 3 while 1 and 2 are open pushes
  // out call 1, the oldest, and is itself accepted.
  Assembler assembler(1024, 2);
  const std::string parts[] = {slice_message(1, 0, 2, "a"), slice_message(2, 0, 2, "b"), slice_message(3, 0, 2, "c"),
                               slice_message(1, 1, 2, "A"), slice_message(3, 1, 2, "C")};
  EXPECT_EQ(assembler.add(*parse(parts[0])).outcome, Outcome::Partial);
  EXPECT_EQ(assembler.add(*parse(parts[1])).outcome, Outcome::Partial);
  EXPECT_EQ(assembler.add(*parse(parts[2])).outcome, Outcome::Partial);
  // Call 1 lost its first slice, so its second has nothing to join. Call 3 still completes, as
  // "cC".
  EXPECT_EQ(assembler.add(*parse(parts[3])).outcome, Outcome::Refused);
  EXPECT_EQ(assembler.add(*parse(parts[4])).text, "cC");
}

}  // namespace
}  // namespace kerno::bridge::message_slices
