// Random ids: canonical version-4 form, and no two alike.
#include <gtest/gtest.h>

#include <set>

#include "utils/uuid.hpp"

namespace kerno::utils::uuid {
namespace {

TEST(Uuid, NewIdsAreCanonicalVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_v4();
    ASSERT_TRUE(is_canonical(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

}  // namespace
}  // namespace kerno::utils::uuid
