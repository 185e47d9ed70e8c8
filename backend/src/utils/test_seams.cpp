// Compiled twice, outside the core: with KERNO_TEST_SEAMS_HONOURED=1 for the test build and the
// test suites, with 0 for every other build (backend/CMakeLists.txt).
#include "utils/test_seams.hpp"

#include <cstdlib>

#ifndef KERNO_TEST_SEAMS_HONOURED
#error "KERNO_TEST_SEAMS_HONOURED must be 0 or 1"
#endif

namespace kerno::utils::test_seams {

bool honoured() { return KERNO_TEST_SEAMS_HONOURED != 0; }

const char* env(const char* name) { return honoured() ? std::getenv(name) : nullptr; }

}  // namespace kerno::utils::test_seams
