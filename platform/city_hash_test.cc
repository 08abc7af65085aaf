/*
 * Pins CityHash64 to fixed values for inputs of many lengths, and checks that a null pointer with
 * length 0 and shifted buffers give the same results as normal input.
 */
#include "platform/city_hash.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/hash_test_input.h"

namespace {

using platform_testing::HashTestInput;

TEST(CityHash64Test, EmptyStringIsTheFirstConstant) {
  EXPECT_EQ(NUVIOx_util_hash::CityHash64("", 0), 0x9ae16a3b2f90404fULL);
  // A null pointer is allowed when the length is 0 and must hash like the empty string.
  EXPECT_EQ(NUVIOx_util_hash::CityHash64(nullptr, 0), 0x9ae16a3b2f90404fULL);
}

// Pinned values on both sides of every length branch (4, 8, 16, 32, 64) and of the 64-byte
// blocks of the long form.
TEST(CityHash64Test, PinnedValues) {
  // One input length paired with its expected hash.
  struct Case {
    size_t length;
    uint64_t want;
  };
  for (const Case& c : std::vector<Case>{
      {0, 0x9ae16a3b2f90404f},
      {1, 0x57821efdee1b7472},
      {3, 0xbeedf37b20babe01},
      {4, 0x78e5c39592d63067},
      {7, 0x04dd505220c44e7e},
      {8, 0xc19f34cbc54f4865},
      {15, 0x390ab3fd476b7830},
      {16, 0x08b48f7ec30e084e},
      {17, 0xe8255d05f537d5f5},
      {31, 0x27c23ea18dbddfc4},
      {32, 0xeff8e4a51615d6df},
      {33, 0xae01ad7aafc8f9d0},
      {63, 0x815e60fd3a645a96},
      {64, 0x4bc22968f81c207e},
      {65, 0xa85db1d278c7ac66},
      {127, 0x92754ecffe772377},
      {128, 0xaad7cf44dc004b0c},
      {129, 0x9e58deaaa50a6a1a},
      {200, 0x88b41254c3e9901a},
      {1000, 0x984a7e937a0d04f5}}) {
    // The expected values hold only for the bytes HashTestInput returns at each length, so
    // changing that helper changes every expectation.
    const std::string in = HashTestInput(c.length);
    EXPECT_EQ(NUVIOx_util_hash::CityHash64(in.data(), in.size()), c.want) << "length: " << c.length;
  }
}

// Prefixing 1 to 7 filler bytes moves the hashed bytes off the buffer's own alignment. The hash of
// the shifted copy must equal the hash of the original.
TEST(CityHash64Test, ValueDoesNotDependOnAlignment) {
  const std::string in = HashTestInput(150);
  for (size_t offset = 1; offset < 8; ++offset) {
    const std::string shifted = std::string(offset, 'x') + in;
    EXPECT_EQ(NUVIOx_util_hash::CityHash64(shifted.data() + offset, in.size()),
              NUVIOx_util_hash::CityHash64(in.data(), in.size()));
  }
}

}  // namespace
