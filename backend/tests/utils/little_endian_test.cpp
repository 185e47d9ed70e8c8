// Numbers read least significant byte first, at each width the file formats use.
#include <gtest/gtest.h>

#include "utils/little_endian.hpp"

namespace kerno::utils {
namespace {

TEST(LittleEndian, ReadsTheLowestByteFirstWithoutSignExtension) {
  const unsigned char bytes[] = {0x50, 0x4b, 0x05, 0x06, 0xff, 0x80, 0x01, 0xfe, 0x99};
  EXPECT_EQ(read_le<std::uint16_t>(bytes), 0x4b50u);
  EXPECT_EQ(read_le<std::uint16_t>(bytes + 4), 0x80ffu);
  EXPECT_EQ(read_le<std::uint32_t>(bytes), 0x06054b50u);
  EXPECT_EQ(read_le<std::uint32_t>(bytes + 4), 0xfe0180ffu);
  EXPECT_EQ(read_le<std::uint64_t>(bytes), 0xfe0180ff06054b50ull);
  EXPECT_EQ(read_le<std::uint64_t>(bytes + 1), 0x99fe0180ff06054bull);
}

}  // namespace
}  // namespace kerno::utils
