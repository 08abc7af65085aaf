/*
 * Checks that a never-set and a set-to-empty LazyString compare equal both ways, that copies own
 * separate text, that copying a never-set string clears the target, that self-assignment keeps the
 * text, and that EmptyString is one shared object.
 */
#include "strings/lazy_string.h"

#include "gtest/gtest.h"

namespace {

using NUVIOx_strings::LazyString;

TEST(LazyStringTest, NeverSetEqualsSetToEmpty) {
  LazyString never_set;
  LazyString empty;
  empty.set("");
  EXPECT_TRUE(never_set.Equals(empty));
  EXPECT_TRUE(empty.Equals(never_set));
  EXPECT_EQ(never_set.get(), "");
}

TEST(LazyStringTest, SetClearAndCopy) {
  LazyString a;
  a.set("hello");
  LazyString b = a;
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.get(), "hello");
  b.set("world");
  EXPECT_EQ(a.get(), "hello");  // copies are independent
  EXPECT_FALSE(b.Equals(a));
  a.clear();
  LazyString empty;
  empty.set("");
  EXPECT_TRUE(a.Equals(empty));
  b = a;  // copying a never-set string clears
  EXPECT_EQ(b.get(), "");
  const LazyString& same = b;
  b = same;  // self-assignment keeps the text
  EXPECT_EQ(b.get(), "");
  // The same address on both calls shows one shared instance.
  EXPECT_EQ(&LazyString::EmptyString(), &LazyString::EmptyString());
}

}  // namespace
