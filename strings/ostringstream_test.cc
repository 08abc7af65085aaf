/*
 * Checks that OStringStream appends to text already in the target, shows each write without a
 * flush, stays good after a large write, and leaves the text in place after destruction.
 */
#include "strings/ostringstream.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(OStringStreamTest, AppendsEverythingToTarget) {
  std::string target = "prefix:";
  {
    NUVIOx_strings::OStringStream stream(&target);
    stream << "abc" << 42 << 'x';
    EXPECT_EQ(target, "prefix:abc42x");  // written at once, no buffering
    stream << std::string(1000, 'y');
    EXPECT_TRUE(stream.good());
  }
  EXPECT_EQ(target, "prefix:abc42x" + std::string(1000, 'y'));
}

}  // namespace
