#include "util/coding/coder.h"

#include <cstring>
#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace {

TEST(EncoderTest, GrowsOwnedBuffer) {
  Encoder encoder;
  encoder.Ensure(10);
  EXPECT_GE(encoder.avail(), 10u);
  encoder.put_varint32(300);
  encoder.putn("abc", 3);
  encoder.put_varint64(uint64_t{1} << 63);
  encoder.put8(7);
  EXPECT_EQ(encoder.length(), 2u + 3u + 10u + 1u);
  EXPECT_EQ(std::string(encoder.base(), 5), std::string("\xAC\x02"
                                                        "abc"));
}

TEST(EncoderTest, GrowthDoublesUsedLength) {
  Encoder encoder;
  const std::string hundred(100, 'x');
  encoder.putn(hundred.data(), hundred.size());
  ASSERT_EQ(encoder.avail(), 0u);  // the plain allocator gives exactly what is asked
  encoder.Ensure(10);
  // Growth asks for max(2 * length, length + N).
  EXPECT_EQ(encoder.length() + encoder.avail(), 200u);
  EXPECT_EQ(std::string(encoder.base(), 100), hundred);
}

TEST(EncoderTest, MoveTakesTheBuffer) {
  Encoder source;
  source.putn("hello", 5);
  Encoder target(std::move(source));
  EXPECT_EQ(std::string(target.base(), target.length()), "hello");
  EXPECT_EQ(source.length(), 0u);
  Encoder assigned;
  assigned.putn("zz", 2);
  assigned = std::move(target);
  EXPECT_EQ(std::string(assigned.base(), assigned.length()), "hello");
}

TEST(EncoderTest, CallerBufferIsUsedInPlace) {
  char buffer[4];
  Encoder encoder(buffer, sizeof(buffer));
  encoder.putn("abcd", 4);
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
  EXPECT_EQ(encoder.avail(), 0u);
  EXPECT_FALSE(encoder.ensure_allowed());
}

TEST(EncoderDeathTest, CallerBufferNeverGrows) {
  char buffer[4];
  Encoder encoder(buffer, sizeof(buffer));
  encoder.putn("abcd", 4);
  EXPECT_DEATH(encoder.Ensure(1), "ensure_allowed\\(\\)");
}

TEST(EncoderDeathTest, ResizeOnlyShortens) {
  Encoder encoder;
  encoder.putn("ab", 2);
  EXPECT_DEATH(encoder.Resize(3), "length\\(\\) >= N");
}

}  // namespace
