/*
 * Tests that RawPrinter writes into a caller's fixed buffer, keeps it NUL-terminated after every
 * call, and on overflow keeps what fits and drops any later output.
 */
#include "base/raw_printer.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(RawPrinterTest, AppendsAndTerminates) {
  char buffer[32];
  base::RawPrinter printer(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  printer.Printf("a=%d", 1);
  printer.Printf(", b=%s", "two");
  EXPECT_STREQ(buffer, "a=1, b=two");
  EXPECT_EQ(printer.length(), 10);
  // The 32-byte buffer leaves 31 bytes for text once the terminator is reserved, and 10 of them
  // are used.
  EXPECT_EQ(printer.space_left(), 31 - 10);
}

TEST(RawPrinterTest, TruncatesAtLastByteAndThenIgnoresMore) {
  char buffer[8];
  base::RawPrinter printer(buffer, sizeof(buffer));
  printer.Printf("%s", "0123456789");
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(printer.space_left(), 0);
  printer.Printf("%s", "x");
  EXPECT_STREQ(buffer, "0123456");
}

TEST(RawPrinterTest, OneByteBufferHoldsOnlyTheTerminator) {
  char buffer[1] = {'z'};
  base::RawPrinter printer(buffer, sizeof(buffer));
  printer.Printf("abc");
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(printer.length(), 0);
}

}  // namespace
