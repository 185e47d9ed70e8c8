// Watchdog, warm-up and idle-stop settings read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/warm.hpp"

namespace kerno::engine::warm {
namespace {

// Tables of raw environment texts are checked against the switch, the watchdog interval and the
// idle-stop time they produce, followed by a check of the in-flight counter. Text that is not a
// valid number falls back to the defaults.
TEST(EngineSettings, SwitchesAreOffOnlyForZeroOrFalse) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Case is ignored but spaces are not trimmed, so "false " leaves the switch on.
  const Case cases[] = {
      {std::nullopt, true}, {"0", false}, {"false", false}, {"FALSE", false}, {"False", false},
      {"no", true},         {"off", true}, {" 0", true},     {"false ", true}, {"", true},
      {"1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(switch_on(c.value), c.on);
  }
}

TEST(EngineSettings, IntervalAndIdleTime) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t watchdog;
    std::uint64_t idle;
  };
  // Defaults are 30 and 900 seconds. The watchdog has a floor of 5 and the idle time has none: "3"
  // gives 5 and 3, and "0" stays 0 for idle. The largest 64-bit value is kept, and one more falls
  // back to the defaults.
  const Case cases[] = {
      {std::nullopt, 30, 900}, {"", 30, 900},      {"3", 5, 3},         {"0", 5, 0},
      {"5", 5, 5},             {"+10", 10, 10},    {"-10", 30, 900},    {"ten", 30, 900},
      {" 10", 30, 900},        {"10s", 30, 900},   {"+", 30, 900},      {"++1", 30, 900},
      {"18446744073709551615", 18446744073709551615ULL, 18446744073709551615ULL},
      {"18446744073709551616", 30, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    for (const char* name : {"KERNO_ASR_WATCHDOG_SEC", "KERNO_ASR_IDLE_STOP_SEC"}) {
      if (c.value) ::setenv(name, c.value->c_str(), 1);
      else ::unsetenv(name);
    }
    EXPECT_EQ(watchdog_interval_sec(), c.watchdog);
    EXPECT_EQ(idle_stop_sec(), c.idle);
  }
  ::unsetenv("KERNO_ASR_WATCHDOG_SEC");
  ::unsetenv("KERNO_ASR_IDLE_STOP_SEC");
}

TEST(InFlight, NeverBelowZero) {
  // The counter is shared by the whole process, so the test first sets it to a known value.
  TRANSCRIBE_IN_FLIGHT.store(0);
  inc_transcribe_in_flight();
  EXPECT_GT(last_activity_ms(), 0);
  dec_transcribe_in_flight();
  // The second decrement finds zero and must leave it there, since an unsigned or negative wrap
  // would make the engine look busy or idle wrongly.
  dec_transcribe_in_flight();
  EXPECT_EQ(TRANSCRIBE_IN_FLIGHT.load(), 0);
}

}  // namespace
}  // namespace kerno::engine::warm
