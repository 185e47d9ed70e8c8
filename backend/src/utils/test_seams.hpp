#pragma once
// Test seams: environment variables through which tests answer native dialogs, run a script in
// the window's page, hold an operation open or trust a key of their own. Only a build
// configured with KERNO_TEST_SEAMS (the test build) honours them; any other build reads none.
// This is the only place that reads them, and the only source compiled per build kind.

namespace kerno::utils::test_seams {

// Whether this build honours the test seams.
bool honoured();

// The value of the test seam variable `name`; null when it is unset or the build ignores seams.
const char* env(const char* name);

}  // namespace kerno::utils::test_seams
