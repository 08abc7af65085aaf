/*
 * Tests the pointer text form both ways. It writes fixed addresses as hex, reads them back in each
 * accepted spelling, and refuses bad text with one ERROR while leaving the output untouched.
 */
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing_util::ScopedLogCollector;

// Builds a pointer from a plain number, so tests can use fixed addresses without real objects
// behind them.
void* Pointer(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(PointerEncodingTest, WritesLowerCaseHexWithoutPrefix) {
  EXPECT_EQ(SimplePtoa(Pointer(255)), "ff");
  EXPECT_EQ(SimplePtoa(nullptr), "0");
  EXPECT_EQ(SimplePtoa(Pointer(0x7f00ab001000)), "7f00ab001000");
}

TEST(PointerEncodingTest, ReadsBackWithOrWithoutPrefix) {
  for (const char* text : {"ff", "0xff", " ff ", "FF"}) {
    void* pointer = nullptr;
    EXPECT_TRUE(SimpleAtop(text, &pointer)) << text;
    EXPECT_EQ(pointer, Pointer(255)) << text;
  }
  const int local = 0;
  void* pointer = nullptr;
  ASSERT_TRUE(SimpleAtop(SimplePtoa(&local), &pointer));
  EXPECT_EQ(pointer, &local);
}

TEST(PointerEncodingTest, RefusesOtherText) {
  // "10000000000000000" has 17 hex digits, one more than a uint64 can hold, so it must be refused
  // like the malformed texts.
  for (const char* text : {"xyz", "", "ff-", "10000000000000000"}) {
    ScopedLogCollector log;
    // Pointer(1) is a sentinel: a refused read must leave it as it was.
    void* pointer = Pointer(1);
    EXPECT_FALSE(SimpleAtop(text, &pointer)) << text;
    EXPECT_EQ(pointer, Pointer(1));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(std::string("Unable to parse ") + text + " as a radix 16 uint64"));
  }
  ScopedLogCollector log;
  // A null output pointer is refused without any log line, unlike bad text.
  EXPECT_FALSE(SimpleAtop("ff", nullptr));
  EXPECT_THAT(log.texts(), IsEmpty());
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
