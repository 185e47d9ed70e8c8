#pragma once
// Unsigned integers stored least significant byte first, as file formats lay them out.
#include <concepts>
#include <cstdint>

namespace kerno::utils {

// The sizeof(T) bytes at `p` as one number.
template <std::unsigned_integral T>
T read_le(const unsigned char* p) {
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | p[i]);
  return value;
}

}  // namespace kerno::utils
