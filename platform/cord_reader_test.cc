/*
 * Exercises the reader on fragmented Cords: the fragments reassemble the Cord, Skip and CopyTo
 * work across chunk boundaries and clamp at the end, and a reset restarts reading or reads nothing
 * from an empty or null Cord.
 */
#include "platform/cord_reader.h"

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gtest/gtest.h"

namespace {

// Collects appended bytes so copies can be compared as text.
class StringSink : public NUVIOx_strings::ByteSink {
 public:
  void Append(const char* data, size_t n) override { text.append(data, n); }
  std::string text;
};

absl::Cord CordOfPieces(const std::vector<std::string>& pieces) {
  return absl::MakeFragmentedCord(pieces);
}

TEST(CordReaderTest, FragmentsAreTheCordsBytesInOrder) {
  // The empty piece must be skipped by the reader, so no fragment is empty, and the 300-byte piece
  // adds length.
  const absl::Cord cord = CordOfPieces({"abc", "", "de", std::string(300, 'x'), "f"});
  NUVIOx_CordReader reader(&cord);
  EXPECT_EQ(reader.Available(), cord.size());
  std::string joined;
  absl::string_view fragment;
  int fragments = 0;
  while (reader.ReadFragment(&fragment)) {
    EXPECT_FALSE(fragment.empty());
    joined.append(fragment.data(), fragment.size());
    ++fragments;
  }
  EXPECT_EQ(joined, std::string(cord));
  // More than one fragment shows the Cord was read chunk by chunk rather than flattened.
  EXPECT_GT(fragments, 1);
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.Consumed(), cord.size());
  EXPECT_TRUE(fragment.empty());
}

TEST(CordReaderTest, SkipAndCopyCrossChunks) {
  const absl::Cord cord = CordOfPieces({"abc", "defg", "hij"});
  NUVIOx_CordReader reader(&cord);
  // Skip(2) leaves "c" of "abc"; CopyTo(5) then takes "c" plus "defg" and stops at the start of
  // "hij".
  reader.Skip(2);
  EXPECT_EQ(reader.Peek(), "c");
  StringSink sink;
  reader.CopyTo(&sink, 5);
  EXPECT_EQ(sink.text, "cdefg");
  EXPECT_EQ(reader.Peek(), "hij");
  // Asking for 100 bytes copies only the 3 left and ends the reader.
  reader.CopyTo(&sink, 100);  // more than is left
  EXPECT_EQ(sink.text, "cdefghij");
  EXPECT_TRUE(reader.done());
}

TEST(CordReaderTest, ResetStartsOverAndEmptyCordsReadNothing) {
  const absl::Cord cord("flat text");
  NUVIOx_CordReader reader(&cord);
  reader.Skip(5);
  // Resetting after a partial Skip starts again from the first byte.
  reader.ResetInternal(&cord);
  EXPECT_EQ(reader.Peek(), "flat text");

  const absl::Cord empty;
  absl::string_view fragment;
  reader.ResetInternal(&empty);
  EXPECT_FALSE(reader.ReadFragment(&fragment));
  // A null Cord reads like an empty one, with nothing available.
  reader.ResetInternal(nullptr);
  EXPECT_FALSE(reader.ReadFragment(&fragment));
  EXPECT_EQ(reader.Available(), 0u);
}

}  // namespace
