#pragma once
// The error text of a result that should have failed; a marker text when it succeeded, so a
// test compares against it instead of reading an error that is not there.
#include <expected>
#include <string>

namespace kerno::testing {

template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("<succeeded>") : result.error();
}

}  // namespace kerno::testing
