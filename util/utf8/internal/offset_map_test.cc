#include "util/utf8/internal/offset_map.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/escaping.h"
#include "gtest/gtest.h"

namespace {

// An edit: an unchanged run (old == new, unchanged true) or a change of old to new bytes.
struct Edit {
  bool unchanged;
  int old_length;
  int new_length;
};
Edit Same(int n) { return {true, n, n}; }
Edit Change(int old_length, int new_length) { return {false, old_length, new_length}; }

OffsetMap MapOf(const std::vector<Edit>& edits) {
  OffsetMap map;
  for (const Edit& e : edits) {
    if (e.unchanged) {
      map.mutable_edit_log()->addUnchanged(e.old_length);
    } else {
      map.mutable_edit_log()->addReplace(e.old_length, e.new_length);
    }
  }
  return map;
}

TEST(OffsetMapTest, MapsBothWays) {
  // "xAy" rewritten as "xÄy": A (1 byte) becomes Ä (2 bytes).
  OffsetMap map = MapOf({Same(1), Change(1, 2), Same(1)});
  const std::vector<std::pair<int, int>> forward = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
  for (const auto& [from, to] : forward) EXPECT_EQ(map.MapForward(from), to) << from;
  // Inside the change (not at its start) maps to its end on the other side.
  const std::vector<std::pair<int, int>> back = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}};
  for (const auto& [from, to] : back) EXPECT_EQ(map.MapBack(from), to) << from;
}

TEST(OffsetMapTest, IteratorFollowsLaterEdits) {
  OffsetMap map = MapOf({Same(2)});
  EXPECT_EQ(map.MapForward(2), 2);
  map.mutable_edit_log()->addReplace(0, 3);
  map.mutable_edit_log()->addUnchanged(1);
  EXPECT_EQ(map.MapForward(3), 6);
  EXPECT_EQ(map.MapBack(6), 3);
}

TEST(OffsetMapTest, OutOfRange) {
  OffsetMap map = MapOf({Same(1), Change(1, 2)});
  EXPECT_EQ(map.MapForward(-1), 0);
  EXPECT_EQ(map.MapBack(-1), 0);
  // Past the end, ICU answers with the other side's end.
  EXPECT_EQ(map.MapForward(10), 3);
  EXPECT_EQ(map.MapBack(10), 2);
}

TEST(OffsetMapTest, AlignedFormsSnapToCharacterStarts) {
  // "aé" upper-cased to "aÉ": same lengths, one unchanged run of 3.
  const std::string source = "a\xC3\xA9";
  const std::string rewritten = "a\xC3\x89";
  OffsetMap map = MapOf({Same(3)});
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {2, 1}, {3, 3}};
  for (const auto& [offset, want] : cases) {
    EXPECT_EQ(map.MapForwardAligned(offset, source, rewritten), want) << offset;
    EXPECT_EQ(map.MapBackAligned(offset, source, rewritten), want) << offset;
  }
  // No character starts before the offset.
  OffsetMap tail = MapOf({Same(2)});
  EXPECT_EQ(tail.MapForwardAligned(1, "\x82\xAC", "\x82\xAC"), 0);
}

TEST(OffsetMapTest, ComposesWhenLengthsChain) {
  OffsetMap first = MapOf({Same(1), Change(1, 2), Same(1)});  // 3 -> 4 bytes
  OffsetMap second = MapOf({Same(3), Change(1, 0)});          // 4 -> 3 bytes
  OffsetMap composed;
  ASSERT_TRUE(OffsetMap::ComposeOffsetMap(second, first, &composed));
  EXPECT_EQ(composed.edit_log().lengthDelta(), 0);
  EXPECT_EQ(composed.MapForward(1), 1);
  EXPECT_EQ(composed.MapForward(3), 3);
  EXPECT_EQ(composed.MapBack(3), 3);

  OffsetMap mismatched = MapOf({Same(5)});
  EXPECT_FALSE(OffsetMap::ComposeOffsetMap(mismatched, first, &composed));

  // The result may be one of the inputs.
  ASSERT_TRUE(OffsetMap::ComposeOffsetMap(second, first, &first));
  EXPECT_EQ(first.MapForward(3), 3);
  EXPECT_EQ(first.edit_log().lengthDelta(), 0);
}

TEST(OffsetMapTest, AppendAll) {
  OffsetMap map = MapOf({Same(2), Change(1, 0)});
  map.AppendAll(MapOf({Same(4), Change(0, 2)}));
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =2 -1 =4 +2}");
  EXPECT_EQ(map.MapForward(7), 8);
}

TEST(OffsetMapTest, SerializedFormRoundTrips) {
  const std::vector<std::vector<Edit>> maps = {
      {},
      {Same(3)},
      {Same(1), Change(1, 0)},
      {Change(10, 2)},
      {Same(190), Change(7, 7), Same(191)},
      {Same(100000), Change(0, 300), Change(6, 6), Same(1)},
  };
  for (const std::vector<Edit>& edits : maps) {
    const OffsetMap map = MapOf(edits);
    const std::string serialized = map.Serialize();
    ASSERT_EQ(serialized.substr(0, 9), "OffEdits1");
    absl::StatusOr<OffsetMap> read = OffsetMap::Deserialize(serialized);
    ASSERT_TRUE(read.ok()) << read.status();
    EXPECT_EQ(read->DebugString(), map.DebugString());
    EXPECT_EQ(read->Serialize(), serialized);
  }
}

TEST(OffsetMapTest, SerializedBytes) {
  // A change of 10 to 2: 0xC0 | 7 << 3 | 2, then 10 as a varint.
  EXPECT_EQ(MapOf({Change(10, 2)}).Serialize(), std::string("OffEdits1\x01\xFA\x0A", 12));
  EXPECT_EQ(MapOf({Same(3), Change(1, 0)}).Serialize(), std::string("OffEdits1\x02\x03\xC8", 12));
  EXPECT_EQ(MapOf({Same(300)}).Serialize(), std::string("OffEdits1\x01\xBF\xAC\x02", 13));
}

TEST(OffsetMapTest, MalformedSerializedFormsAreErrors) {
  const std::vector<std::string> malformed = {
      "",
      "OffEdits",
      "OffEdits0\x00",
      std::string("OffEdits1", 9),                 // no count
      std::string("OffEdits1\x02\x03", 11),        // fewer entries than counted
      std::string("OffEdits1\x01\x03\x03", 12),    // bytes after the entries
      std::string("OffEdits1\x01\xBF", 11),        // long run without its length
      std::string("OffEdits1\x01\xFA", 11),        // change without its old length
      std::string("OffEdits1\x01\xBF\xFF\xFF\xFF\xFF\x0F", 16),  // length beyond int32
      std::string("OffEdits1\x02\xBF\xFF\xFF\xFF\xFF\x07\xBF\xFF\xFF\xFF\xFF\x07", 22),
      std::string("OffEdits1\xFF\xFF\xFF\xFF\x0F", 14),  // absurd count
  };
  for (const std::string& text : malformed) {
    const absl::StatusOr<OffsetMap> read = OffsetMap::Deserialize(text);
    EXPECT_EQ(read.status().code(), absl::StatusCode::kInvalidArgument) << absl::CHexEscape(text);
  }
}

}  // namespace
