/*
 * Checks MemReader's refusals, its cursor and counters, and the padding rule of PaddingAfter and
 * SkipPadding.
 */
#include "nlp/approx_map/public/mem_reader.h"

#include <string>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace approx_map {
namespace {

using ::testing::ElementsAre;

TEST(MemReaderTest, ShortReadsLogAndConsumeNothing) {
  const char bytes[] = {1, 2, 3};
  MemReader reader(bytes, 3);
  testing_util::ScopedLogCollector log;
  char out[8];
  EXPECT_FALSE(reader.Read(out, 8));
  std::string text;
  EXPECT_FALSE(reader.ReadToString(&text, 8));
  EXPECT_FALSE(reader.Advance(4));
  // Advance logs nothing, so only the two reads leave a warning.
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Not enough bytes: available 3 < required 8",
                          "Not enough bytes: 3 available < 8 required "));
  // The failed calls left the cursor and both counts where they were.
  EXPECT_EQ(reader.GetNumAvailableBytes(), 3u);
  EXPECT_EQ(reader.GetNumLoadedBytes(), 0u);
  EXPECT_EQ(reader.GetCurrent(), bytes);
}

TEST(MemReaderTest, ReadsSkipsAndCounts) {
  const char bytes[] = {1, 2, 3, 4, 5};
  MemReader reader(bytes, 5);
  EXPECT_TRUE(reader.SupportUseDataInPlace());
  uint16_t first = 0;
  ASSERT_TRUE(reader.Read(&first, 2));
  // Read copies raw bytes, so the bytes 1 and 2 give 0x0201 on a little-endian host.
  EXPECT_EQ(first, 0x0201);
  ASSERT_TRUE(reader.Advance(1));
  std::string rest;
  ASSERT_TRUE(reader.ReadToString(&rest, 2));
  EXPECT_EQ(rest, std::string("\4\5", 2));
  EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
  EXPECT_EQ(reader.GetNumLoadedBytes(), 5u);
  // Skipping zero bytes succeeds even with nothing left.
  EXPECT_TRUE(reader.Advance(0));
}

TEST(MemReaderTest, NullBlockHasNothing) {
  MemReader reader(nullptr, 100);
  EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
  char c;
  EXPECT_FALSE(reader.Read(&c, 1));
}

TEST(PaddingTest, Rule) {
  // 28 mod 8 is 4, so 8 - 4 = 4 padding bytes follow; a multiple of 8 or a factor of 1 needs none.
  EXPECT_EQ(PaddingAfter(28, 8), 4u);
  EXPECT_EQ(PaddingAfter(8, 8), 0u);
  EXPECT_EQ(PaddingAfter(28, 1), 0u);
  EXPECT_EQ(PaddingAfter(4, 8), 4u);
  const char bytes[8] = {};
  MemReader reader(bytes, 8);
  // A padding factor of 0 is refused before the reader is touched.
  EXPECT_FALSE(SkipPadding(&reader, 1, 0));
  EXPECT_TRUE(SkipPadding(&reader, 4, 8));
  EXPECT_EQ(reader.GetNumLoadedBytes(), 4u);
  EXPECT_FALSE(SkipPadding(&reader, 3, 8)) << "5 bytes needed, 4 left";
}

}  // namespace
}  // namespace approx_map
}  // namespace nlp
