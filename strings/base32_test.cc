/*
 * Checks the codec against the RFC 4648 vectors written without padding, a round trip of every
 * byte value, and rejection of text that is not canonical.
 */
#include "strings/base32.h"

#include <string>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(Base32Test, RfcVectorsWithoutPadding) {
  const std::pair<const char*, const char*> kCases[] = {
      {"", ""},          {"f", "MY"},          {"fo", "MZXQ"},          {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [bytes, text] : kCases) {
    std::string escaped;
    EXPECT_TRUE(Base32Escape(bytes, &escaped));
    EXPECT_EQ(escaped, text);
    std::string back;
    EXPECT_TRUE(Base32Unescape(text, &back)) << text;
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base32Test, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::string text;
  Base32Escape(bytes, &text);
  std::string back;
  ASSERT_TRUE(Base32Unescape(text, &back));
  EXPECT_EQ(back, bytes);
}

TEST(Base32Test, RejectsNonCanonicalText) {
  // Each text breaks one canonical rule: lengths 1, 3 and 6 leave a partial byte, "=" is padding,
  // lower case and '1' lie outside the alphabet, and "MZ" and "MZXR" carry nonzero bits after the
  // last byte.
  for (const char* text : {"M", "MZX", "MZXW6Y", "MY======", "my", "M1", "MZ", "MZXR"}) {
    std::string out = "stale";
    EXPECT_FALSE(Base32Unescape(text, &out)) << text;
    EXPECT_TRUE(out.empty()) << text;
  }
}

}  // namespace
}  // namespace NUVIOx_strings
