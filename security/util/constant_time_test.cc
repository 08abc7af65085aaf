/*
 * Table-driven test of AreEqualArrays. It covers two empty inputs, a difference at the last or the
 * first byte, unequal lengths in either order, and a difference that follows an embedded NUL.
 */
#include "security/util/constant_time.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace security {
namespace {

TEST(ConstantTimeTest, AreEqualArrays) {
  struct Case {
    std::string a, b;
    bool want;
  };
  // The last case is built with an explicit length of 3 so that the NUL stays in the data. The
  // difference comes after it, where a C-string compare would stop.
  for (const Case& c : std::vector<Case>{{"", "", true},
                                         {"abc", "abc", true},
                                         {"abc", "abd", false},
                                         {"xbc", "abc", false},
                                         {"ab", "abc", false},
                                         {"abc", "ab", false},
                                         {std::string("a\0b", 3), std::string("a\0c", 3), false}}) {
    // data() and size() pass the exact byte ranges, embedded NULs included.
    EXPECT_EQ(ConstantTime::AreEqualArrays(c.a.data(), c.a.size(), c.b.data(), c.b.size()),
              c.want)
        << "'" << c.a << "' vs '" << c.b << "'";
  }
}

}  // namespace
}  // namespace security
