/*
 * Tests for the range helpers, checked against hand-worked offsets. They cover NUL bytes inside
 * ranges, bytes above 0x7F, empty ranges and empty sets. ExpectSearches runs memmatch and both
 * case forms of int_memmatch on one case, so the three searches must agree.
 */
#include "strings/memutil.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(MemcasecmpTest, SignAndMagnitude) {
  const int r = memcasecmp("abc", "ABD", 3);
  EXPECT_LT(r, 0);
  // The first difference is at index 2, so the magnitude is 3 plus the dither bit.
  EXPECT_TRUE(r == -3 || r == -4) << r;
  const int s = memcasecmp("ABD", "abc", 3);
  EXPECT_TRUE(s == 3 || s == 4) << s;
  EXPECT_EQ(memcasecmp("ABC", "abc", 3), 0);
  EXPECT_EQ(memcasecmp("x", "y", 0), 0);
  // Bytes above 0x7F compare unsigned and are never folded.
  EXPECT_GT(memcasecmp("\xE9", "\xC9", 1), 0);
  // 0x80 compares as 128, which exceeds 'a'.
  EXPECT_GT(memcasecmp("\x80", "a", 1), 0);
  // A NUL inside the range does not end the comparison.
  EXPECT_LT(memcasecmp(std::string("a\0b", 3).data(), std::string("a\0c", 3).data(), 3), 0);
}

TEST(MemdupTest, CopiesRangeWithEmbeddedNul) {
  const char src[] = {'a', '\0', 'b'};
  char* copy = memdup(src, sizeof(src));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, src, sizeof(src)), 0);
  std::free(copy);
}

TEST(MemrchrTest, FindsLastOccurrence) {
  const std::string s("a\xFF" "ba\xFF" "c", 6);
  EXPECT_EQ(memrchr(s.data(), 'a', s.size()), s.data() + 3);
  // The int 0xFF and the possibly negative char '\xFF' both become the same unsigned byte.
  EXPECT_EQ(memrchr(s.data(), 0xFF, s.size()), s.data() + 4);
  EXPECT_EQ(memrchr(s.data(), '\xFF', s.size()), s.data() + 4);
  EXPECT_EQ(memrchr(s.data(), 'z', s.size()), nullptr);
  EXPECT_EQ(memrchr(s.data(), 'a', 0), nullptr);
}

TEST(MemspnTest, Table) {
  struct Case {
    absl::string_view in;
    const char* set;
    size_t want_spn, want_cspn;
  };
  // Each case gives the memspn and memcspn results; mempbrk is expected at the memcspn offset when
  // that lies inside the range. An empty set makes memspn 0 and memcspn the full length.
  for (const Case& c : std::vector<Case>{{"aabxa", "ab", 3, 0},
                                         {"xyz", "ab", 0, 3},
                                         {"xyz", "", 0, 3},
                                         {"", "ab", 0, 0},
                                         {absl::string_view("a\0b", 3), "b", 0, 2},
                                         {absl::string_view("a\0b", 3), "a", 1, 0}}) {
    EXPECT_EQ(memspn(c.in.data(), c.in.size(), c.set), c.want_spn) << c.in;
    EXPECT_EQ(memcspn(c.in.data(), c.in.size(), c.set), c.want_cspn) << c.in;
    const char* p = mempbrk(c.in.data(), c.in.size(), c.set);
    EXPECT_EQ(p, c.want_cspn < c.in.size() ? c.in.data() + c.want_cspn : nullptr) << c.in;
  }
}

// Runs all three searches on one case; `case_sensitive_at` and `folded_at` are match offsets,
// or -1 for no match.
void ExpectSearches(absl::string_view hay, absl::string_view needle, int case_sensitive_at,
                    int folded_at) {
  // Turns a result pointer into an offset from the haystack, or -1 for null.
  auto offset = [&](const char* p) { return p == nullptr ? -1 : static_cast<int>(p - hay.data()); };
  EXPECT_EQ(offset(memmatch(hay.data(), hay.size(), needle.data(), needle.size())),
            case_sensitive_at)
      << "memmatch " << hay << " / " << needle;
  EXPECT_EQ(offset(int_memmatch<true>(hay.data(), hay.size(), needle.data(), needle.size())),
            case_sensitive_at)
      << "int_memmatch<true> " << hay << " / " << needle;
  EXPECT_EQ(offset(int_memmatch<false>(hay.data(), hay.size(), needle.data(), needle.size())),
            folded_at)
      << "int_memmatch<false> " << hay << " / " << needle;
}

TEST(MemmatchTest, Table) {
  ExpectSearches("hello world", "world", 6, 6);
  ExpectSearches("hello world", "WORLD", -1, 6);
  ExpectSearches("hello", "", 0, 0);
  ExpectSearches("abc", "abcd", -1, -1);
  // In 'aaab' the candidate at 0 fails on its third byte; restarting one past it finds 'aab' at 1.
  ExpectSearches("aaab", "aab", 1, 1);      // restart one past the failed candidate
  // The candidate at 0 fails at 'b' against 'c', and 'abac' then matches at 2.
  ExpectSearches("ababac", "abac", 2, 2);
  ExpectSearches("xyzxy", "xy", 0, 0);
  ExpectSearches("xyzx", "zxy", -1, -1);    // the needle may not run past the end
  // Embedded NULs belong to both ranges, and the match starts at offset 2.
  ExpectSearches(absl::string_view("a\0b\0c", 5), absl::string_view("b\0c", 3), 2, 2);
}

TEST(MemmatchTest, EmptyHaystack) {
  const char* hay = "";
  EXPECT_EQ(memmatch(hay, 0, "", 0), hay);
  EXPECT_EQ(int_memmatch<true>(hay, 0, "", 0), hay);
  // A non-empty needle is found in an empty haystack by neither search.
  EXPECT_EQ(int_memmatch<true>(hay, 0, "a", 1), nullptr);
  EXPECT_EQ(memmatch(hay, 0, "a", 1), nullptr);
}

}  // namespace
}  // namespace NUVIOx_strings
