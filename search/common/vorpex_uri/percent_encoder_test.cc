/*
 * Tests `PercentEncoder` through the four component encoders of uri_encoders.h. The cases cover
 * each component's escape set and show that every byte value survives an encode-then-decode round
 * trip. They also show that the buffer forms return the caller's own text without touching the
 * buffer when nothing changes. The rest pin the exact Internal messages for malformed escapes and
 * show that decoding can yield any byte, '/' and NUL included.
 */
#include "search/common/vorpex_uri/percent_encoder.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "search/common/vorpex_uri/uri_encoders.h"

namespace search_common {
namespace {

using vorpex_uri::kAuthorityEncoder;
using vorpex_uri::kFragmentEncoder;
using vorpex_uri::kPathSegmentEncoder;
using vorpex_uri::kQueryEncoder;

TEST(PercentEncoderTest, EncodesPerComponent) {
  struct Case {
    const PercentEncoder* encoder;
    absl::string_view in, want;
  };
  // The query encoder keeps only letters and digits, so '.', '-', '_' and '~' are escaped there
  // although the path segment encoder keeps them. '%' is escaped as %25 by every encoder, so
  // decoding cannot misread it. The last case is given an explicit length so that its leading NUL
  // byte is part of the input.
  for (const Case& c : std::vector<Case>{
           {&kPathSegmentEncoder, "a b", "a%20b"},
           {&kPathSegmentEncoder, "\xC3\xA9", "%C3%A9"},
           {&kPathSegmentEncoder, "x y/z", "x%20y%2Fz"},
           {&kPathSegmentEncoder, "-._~:@", "-._~:@"},
           {&kPathSegmentEncoder, "%", "%25"},
           {&kQueryEncoder, "k.1-_~", "k%2E1%2D%5F%7E"},
           {&kAuthorityEncoder, "h-1:80", "h%2D1%3A80"},
           {&kFragmentEncoder, "transform=a+b(x=1)/?", "transform=a+b(x=1)/?"},
           {&kFragmentEncoder, "#%", "%23%25"},
           {&kPathSegmentEncoder, absl::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
       }) {
    EXPECT_EQ(c.encoder->Encode(c.in), c.want) << "in: " << c.in;
    // Each case whose output equals its input must hold only kept bytes, which is exactly when
    // `NeedsEncoding` is false.
    EXPECT_EQ(c.encoder->NeedsEncoding(c.in), c.in != c.want) << "in: " << c.in;
  }
}

TEST(PercentEncoderTest, EveryByteRoundTrips) {
  std::string all;
  // Holds each of the 256 byte values once, so every encoder's escaped bytes and kept bytes are
  // both exercised.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const PercentEncoder* encoder :
       {&kAuthorityEncoder, &kPathSegmentEncoder, &kQueryEncoder, &kFragmentEncoder}) {
    absl::StatusOr<std::string> decoded = PercentEncoder::Decode(encoder->Encode(all));
    ASSERT_TRUE(decoded.ok()) << decoded.status();
    EXPECT_EQ(*decoded, all);
  }
}

TEST(PercentEncoderTest, BufferFormsReturnTheInputWhenNothingChanges) {
  std::string buffer = "untouched";
  absl::string_view plain = "abc";
  // Comparing `data()` pointers, not contents, shows that the returned view is the input itself
  // and not a copy placed in the buffer.
  EXPECT_EQ(kPathSegmentEncoder.EncodeWithBuffer(plain, &buffer).data(), plain.data());
  absl::StatusOr<absl::string_view> decoded = PercentEncoder::DecodeWithBuffer(plain, &buffer);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->data(), plain.data());
  // The buffer still holding its first text shows that neither fast path wrote to it.
  EXPECT_EQ(buffer, "untouched");

  EXPECT_EQ(kPathSegmentEncoder.EncodeWithBuffer("a b", &buffer), "a%20b");
  EXPECT_EQ(buffer, "a%20b");
  // Lower-case hex is accepted: "%2f" decodes to '/'.
  decoded = PercentEncoder::DecodeWithBuffer("a%2fb+c", &buffer);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "a/b+c");  // '+' is not a space
  EXPECT_EQ(buffer, "a/b+c");
}

TEST(PercentEncoderTest, DecodeErrors) {
  struct Case {
    absl::string_view in, want_message;
  };
  for (const Case& c : std::vector<Case>{
           {"%4", "Expected two hexadecimal characters after percent sign: %4"},
           {"ab%", "Expected two hexadecimal characters after percent sign: ab%"},
           {"%zz", "Invalid hexadecimal digits after percent sign: %zz"},
           {"%4g", "Invalid hexadecimal digits after percent sign: %4g"},
           {"\x01%", "Expected two hexadecimal characters after percent sign: \\x01%"},
       }) {
    // Each message ends with the whole input escaped by `CHexEscape`, so the byte 0x01 appears as
    // the four characters \x01 while printable bytes are left as they are.
    absl::StatusOr<std::string> decoded = PercentEncoder::Decode(c.in);
    ASSERT_FALSE(decoded.ok()) << "in: " << c.in;
    EXPECT_EQ(decoded.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(decoded.status().message(), c.want_message);
  }
}

TEST(PercentEncoderTest, DecodesAnyByte) {
  // Both cases of the same escape and an escaped NUL decode; the expected string is given length 4
  // because of its embedded NUL.
  absl::StatusOr<std::string> decoded = PercentEncoder::Decode("%2f%2F%00%e9");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, std::string("//\0\xE9", 4));
}

}  // namespace
}  // namespace search_common
