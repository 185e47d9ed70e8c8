#pragma once
// Holding an operation open for a test (test seam): when the seam variable names a file, the
// program creates that file and waits while it is there. A test removes it to let the work go on.

#include <functional>

namespace kerno::utils::test_hold {

// Waits while the file named by the seam variable `seam` exists and `keep_waiting` (when given)
// answers true; returns at once when the variable is unset or the build ignores seams.
void hold_while_marked(const char* seam, const std::function<bool()>& keep_waiting = {});

}  // namespace kerno::utils::test_hold
