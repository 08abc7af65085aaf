/*
 * Checks Thumbprint against fixed values. It also checks that every input length from 4 to 11
 * bytes and a changed seed each give distinct results, and that the result does not depend on
 * where the bytes sit in memory.
 */
#include "nlp/varok/base/hash.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace varok {
namespace base {
namespace {

uint64_t Of(const std::string& s) { return Thumbprint(s.data(), s.size(), 0); }

TEST(ThumbprintTest, KnownValues) {
  EXPECT_EQ(Of("abc"), 0xa60d425111fd6928ull);
  EXPECT_EQ(Of(""), 0u);
}

TEST(ThumbprintTest, EveryTailLengthAndTheSeedMatter) {
  // Inputs of 4 to 11 bytes run both lanes and every tail length; all must differ.
  std::vector<uint64_t> seen;
  const std::string text = "abcdefghijk";
  // Lengths 4 to 11 cover one and two words, each tail length from 0 to 3, and both lanes.
  for (size_t n = 4; n <= text.size(); ++n) {
    const uint64_t value = Thumbprint(text.data(), n, 0);
    for (uint64_t earlier : seen) EXPECT_NE(value, earlier) << n;
    seen.push_back(value);
  }
  // Only the seed differs from the known-value case.
  EXPECT_NE(Thumbprint("abc", 3, 1), Of("abc"));
}

TEST(ThumbprintTest, AlignmentDoesNotMatter) {
  const std::string text = "the quick brown fox";
  const uint64_t expected = Of(text);
  // Offsets 1 to 7 move the text off the buffer's start, so the word loads must read unaligned
  // bytes.
  for (size_t offset = 1; offset < 8; ++offset) {
    std::vector<char> buffer(offset + text.size());
    std::memcpy(buffer.data() + offset, text.data(), text.size());
    EXPECT_EQ(Thumbprint(buffer.data() + offset, text.size(), 0), expected) << offset;
  }
}

}  // namespace
}  // namespace base
}  // namespace varok
