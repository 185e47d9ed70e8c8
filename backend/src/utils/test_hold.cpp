/*
 * Pauses the program for a test by writing a marker file, then polling every 20 ms until it is
 * gone or the caller's predicate answers false.
 */
#include "utils/test_hold.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "utils/test_seams.hpp"
#include "utils/whole_file.hpp"

namespace kerno::utils::test_hold {

void hold_while_marked(const char* seam, const std::function<bool()>& keep_waiting) {
  const char* marker = test_seams::env(seam);
  if (!marker || !*marker) return;
  (void)whole_file::replace_file(marker, "held");
  // With an error code passed, a failed lookup reads as "not there" and ends the wait instead of
  // throwing.
  std::error_code ec;
  while (std::filesystem::exists(marker, ec) && (!keep_waiting || keep_waiting()))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace kerno::utils::test_hold
