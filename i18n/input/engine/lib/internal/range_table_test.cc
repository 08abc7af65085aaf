/*
 * Tests RangeTable through its public calls and its stored form. Helpers persist a table to a byte
 * string, so tests can read raw entries and the header, reload damaged copies and compare ranges.
 * The tests cover the empty layout, growth in even steps, appends that stay in place, moves when a
 * range is blocked, merging on free, the bounds of sorting and value access, round trips and
 * rejected damage, corrupt lists that pass the checksum, and random edits checked against a vector
 * model.
 */
#include "i18n/input/engine/lib/internal/range_table.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

// Found by argument-dependent lookup from the test macros.
bool operator==(const RangeTable::Range& a, const RangeTable::Range& b) {
  return a.start == b.start && a.length == b.length;
}
std::ostream& operator<<(std::ostream& out, const RangeTable::Range& r) {
  return out << "(" << r.start << ", " << r.length << ")";
}

namespace {

using Range = RangeTable::Range;

// Each call persists the whole table afresh, so the string always matches the table's current
// state.
std::string Stored(const RangeTable& table) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(table.Persist(&persister));
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  return chunk;
}

// Entry `index` sits at byte 24 + 4 x index, after the 8-byte magic, the 8-byte checksum and the
// 8-byte header. memcpy avoids an unaligned read.
int32_t RawEntry(const RangeTable& table, size_t index) {
  const std::string bytes = Stored(table);
  int32_t entry;
  std::memcpy(&entry, bytes.data() + 24 + 4 * index, 4);
  return entry;
}

// The table must have a header; before Initialize or a successful Load there is none to read.
uint32_t NumEntries(const RangeTable& table) {
  return table.GetConstRangeTableHeader()->num_entries;
}

// An invalid range fails the test here and yields an empty vector.
std::vector<int> Values(const RangeTable& table, const Range& range) {
  std::vector<int> values;
  EXPECT_TRUE(table.GetValuesInRange(range, &values));
  return values;
}

// Before Initialize the table has neither header nor entries, so IsValid is false and Write
// returns 0 without touching the null pointer. The 32 bytes are 8 magic, 8 checksum, 8 header and
// 2 head entries.
TEST(RangeTableTest, NewTableStoresTheHeadAlone) {
  RangeTable table;
  EXPECT_FALSE(table.IsValid());
  EXPECT_EQ(table.Write(static_cast<void*>(nullptr)), 0);
  ASSERT_TRUE(table.Initialize());
  EXPECT_TRUE(table.IsValid());
  const std::string bytes = Stored(table);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("P-TABLE\0", 8));
  uint64_t checksum;
  std::memcpy(&checksum, bytes.data() + 8, 8);
  EXPECT_EQ(checksum, table.GetChecksum());
  // Header {reserved 0, num_entries 2}, then the head: entry 0 = 2 | (0 << 2) links back to the
  // head itself, and entry 1 = 0 names the head as the last free range.
  const int32_t rest[4] = {0, 2, 2, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 16, rest, 16), 0);
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 32u);
  for (size_t index : {0, 1, 2}) EXPECT_EQ(table.GetValue(index), 0xFFFFFFFFu) << index;
}

// No free range exists, so the table grows by two entries to keep its count even. The value takes
// entry 2, and entry 3 becomes a free range of one.
TEST(RangeTableTest, FirstInsertGrowsToFourEntries) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range r;
  ASSERT_TRUE(table.Insert(7, &r));
  EXPECT_EQ(r, (Range{2, 1}));
  EXPECT_EQ(NumEntries(table), 4u);
  EXPECT_EQ(static_cast<uint32_t>(RawEntry(table, 2)), 0x80000007u);
  // 2 | (3 << 2) = 14: the head's length code 2 and a link to the free range at 3.
  EXPECT_EQ(RawEntry(table, 0), 2 | (3 << 2));
  EXPECT_EQ(RawEntry(table, 1), 3);
  EXPECT_EQ(RawEntry(table, 3), 1);  // a free range of length 1, the last
  std::vector<Range> free_ranges;
  ASSERT_TRUE(table.GetFreeRanges(&free_ranges));
  EXPECT_EQ(free_ranges, (std::vector<Range>{{0, 2}, {3, 1}}));
  EXPECT_EQ(table.GetValue(2), 7u);
  EXPECT_EQ(table.GetValue(3), 0xFFFFFFFFu);
  EXPECT_EQ(table.GetValue(4), 0xFFFFFFFFu);
  // A free entry answers false but still writes -1; index 4, past the table, leaves the 5
  // untouched.
  int value = 5;
  EXPECT_FALSE(table.GetElementAt(3, &value));
  EXPECT_EQ(value, -1);
  value = 5;
  EXPECT_FALSE(table.GetElementAt(4, &value));
  EXPECT_EQ(value, 5);
  // -1 lies outside 0 to 2^31 - 1.
  EXPECT_FALSE(table.Insert(-1, &r));
}

// The counts {4, 4, 6, 6, 8} trace the growth. The first value grows the table to 4, leaving entry
// 3 free, and the second takes that entry in place. The third needs entry 4, so the table grows to
// 6 and leaves 5 free; the fourth takes 5, and the fifth grows the table to 8. The start stays at
// 2 throughout.
TEST(RangeTableTest, AppendingKeepsTheRangeInPlaceAndGrowsEvenly) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range r;
  std::vector<uint32_t> counts;
  ASSERT_TRUE(table.Insert(100, &r));
  counts.push_back(NumEntries(table));
  for (int value = 101; value < 105; ++value) {
    ASSERT_TRUE(table.Insert(value, r.length, &r));
    counts.push_back(NumEntries(table));
    EXPECT_EQ(r.start, 2);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{4, 4, 6, 6, 8}));
  EXPECT_EQ(Values(table, r), (std::vector<int>{100, 101, 102, 103, 104}));
  EXPECT_TRUE(table.IsValid());
}

// `second` takes entry 3, right after `first`, so growing `first` has to move it past `second`.
// The sort must touch only `first`'s run.
TEST(RangeTableTest, SortRangeOrdersOneRunInPlace) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range first;
  Range second;
  ASSERT_TRUE(table.Insert(9, &first));
  ASSERT_TRUE(table.Insert(7, &second));
  for (int value : {3, 8}) ASSERT_TRUE(table.Insert(value, first.length, &first));
  ASSERT_TRUE(table.Insert(1, second.length, &second));
  const auto descending = [](int a, int b) { return a > b; };
  ASSERT_TRUE(table.SortRange(first, descending));
  EXPECT_EQ(Values(table, first), (std::vector<int>{9, 8, 3}));
  EXPECT_EQ(Values(table, second), (std::vector<int>{7, 1})) << "other runs stay";
  EXPECT_TRUE(table.IsValid());

  // Running past num_entries makes the range invalid.
  Range past = second;
  past.length += 100;
  EXPECT_FALSE(table.SortRange(past, descending));
  EXPECT_FALSE(table.SortRange(Range{0, 2}, descending)) << "the head is not a run";
  // Once freed, `second`'s entries are free, so SortRange refuses them.
  ASSERT_TRUE(table.Remove(second));
  EXPECT_FALSE(table.SortRange(second, descending)) << "free entries";
  EXPECT_TRUE(table.IsValid());
}

// b holds entry 3, so a cannot grow in place. It moves to a fresh two-entry range at the end, the
// count grows to 6, and its old entry 2 becomes the free range (2, 1).
TEST(RangeTableTest, InsertingIntoABlockedRangeMovesIt) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b;
  ASSERT_TRUE(table.Insert(1, &a));
  ASSERT_TRUE(table.Insert(2, &b));
  EXPECT_EQ(a, (Range{2, 1}));
  EXPECT_EQ(b, (Range{3, 1}));
  ASSERT_TRUE(table.Insert(9, 1, &a));
  EXPECT_EQ(a, (Range{4, 2}));
  EXPECT_EQ(Values(table, a), (std::vector<int>{1, 9}));
  EXPECT_EQ(NumEntries(table), 6u);
  EXPECT_TRUE(table.CheckFreeRange({2, 1}));
  EXPECT_EQ(Values(table, b), std::vector<int>{2});
  EXPECT_TRUE(table.IsValid());
}

// a, b and c take entries 2, 3 and 4. Freeing a's only value leaves a = (2, 0); freeing b's merges
// entry 3 with (2, 1).
TEST(RangeTableTest, RemovingTheLastValueFreesAndMerges) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b, c;
  ASSERT_TRUE(table.Insert(1, &a));
  ASSERT_TRUE(table.Insert(2, &b));
  ASSERT_TRUE(table.Insert(3, &c));
  ASSERT_TRUE(table.Remove(0, &a));
  EXPECT_EQ(a.length, 0);
  ASSERT_TRUE(table.Remove(0, &b));
  // (2, 1) and (3, 1) merged into one free range.
  std::vector<Range> free_ranges;
  ASSERT_TRUE(table.GetFreeRanges(&free_ranges));
  ASSERT_GE(free_ranges.size(), 2u);
  // The list is sorted by position, so the merged range at 2 comes right after the head.
  EXPECT_EQ(free_ranges[1], (Range{2, 2}));
  EXPECT_TRUE(table.IsValid());
  // b now has length 0, with its start kept.
  EXPECT_FALSE(table.Remove(0, &b));  // an empty range
  EXPECT_FALSE(table.Remove(Range{2, 1}));  // already free
}

// With one value the table has 4 entries; indexes 0 and 1 (the head) and 4 (past the end) answer
// 0xFFFFFFFF.
TEST(RangeTableTest, GetValueOutsideTheEntries) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range r;
  ASSERT_TRUE(table.Insert(5, &r));
  for (size_t index : {size_t{0}, size_t{1}, size_t{NumEntries(table)}}) {
    EXPECT_EQ(table.GetValue(index), 0xFFFFFFFFu) << index;
  }
  EXPECT_FALSE(table.SetValue(0, 1));
  EXPECT_FALSE(table.SetValue(3, 1));  // a free entry
  EXPECT_TRUE(table.SetValue(2, 6));
  EXPECT_EQ(table.GetValue(2), 6u);
  EXPECT_EQ(table.NextValuePosition(0), 2);
  // Entry 3 is free, so no occupied entry follows 2.
  EXPECT_EQ(table.NextValuePosition(2), -1);
}

// The three inserts give r the values {13, 11, 12}, in that order, once position 0 is used.
TEST(RangeTableTest, StoredFormRoundTripsAndRejectsDamage) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range r;
  ASSERT_TRUE(table.Insert(11, &r));
  ASSERT_TRUE(table.Insert(12, 1, &r));
  ASSERT_TRUE(table.Insert(13, 0, &r));
  const std::string bytes = Stored(table);

  RangeTable loaded;
  ASSERT_EQ(loaded.Load(ChunkOf(bytes)), static_cast<int>(bytes.size()));
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(Values(loaded, r), (std::vector<int>{13, 11, 12}));
  // A loaded table persists to the very same bytes.
  EXPECT_EQ(Stored(loaded), bytes);
  MemoryChunk written;
  EXPECT_EQ(loaded.Write(&written), static_cast<int>(bytes.size()));
  EXPECT_EQ(std::string(written.GetConstBasePointer(), written.GetSize()), bytes);
  // Append returns only the size it added, and places the copy after the existing bytes.
  EXPECT_EQ(loaded.Append(&written), static_cast<int>(bytes.size()));
  EXPECT_EQ(std::string(written.GetConstBasePointer(), written.GetSize()), bytes + bytes);

  // Byte 9 lies in the checksum and byte 0 in the magic. Byte 30 is inside entry 1, so only the
  // checksum catches it. Bytes 20 to 23 are num_entries, and 1000 entries do not fit the bytes
  // given.
  std::string bad_checksum = bytes;
  bad_checksum[9] ^= 1;
  std::string bad_magic = bytes;
  bad_magic[0] = 'Q';
  std::string bad_entry = bytes;
  bad_entry[30] ^= 1;
  std::string huge_count = bytes;
  const uint32_t count = 1000;
  std::memcpy(&huge_count[20], &count, 4);
  for (const std::string& damaged :
       {bad_checksum, bad_magic, bad_entry, huge_count, bytes.substr(0, 23),
        bytes.substr(0, bytes.size() - 4), std::string()}) {
    RangeTable other;
    ASSERT_TRUE(other.Initialize());
    EXPECT_EQ(other.Load(ChunkOf(damaged)), 0);
    // A failed Load leaves the initialized table as it was, with 2 entries.
    EXPECT_EQ(NumEntries(other), 2u);
  }
}

// A loaded table whose checksum is right but whose list is corrupt: operations fail or succeed
// without reading outside the entries (AddressSanitizer watches), and never loop.
TEST(RangeTableTest, CorruptListsAreRefusedNotFollowed) {
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  Range a, b, c;
  ASSERT_TRUE(table.Insert(1, &a));
  ASSERT_TRUE(table.Insert(2, &b));
  ASSERT_TRUE(table.Insert(3, &c));
  ASSERT_TRUE(table.Insert(4, 1, &a));
  const std::string bytes = Stored(table);
  const uint32_t n = NumEntries(table);
  // Each pair overwrites one entry: (entry index, new raw value).
  const std::vector<std::pair<size_t, int32_t>> corruptions = {
      {0, 2 | (1000 << 2)},  // head links past the end
      {0, 2 | (1 << 2)},     // head links into itself
      {1, 77},               // last free range out of range
      {2, 3},                // a free range whose length entry lies past the end
      {2, 2 | (2 << 2)},     // a free range linking to itself
      {static_cast<size_t>(n - 1), 0},
  };
  for (const auto& corruption : corruptions) {
    std::string damaged = bytes;
    std::memcpy(&damaged[24 + 4 * corruption.first], &corruption.second, 4);
    // The checksum is recomputed over the damaged bytes so that Load accepts them. Only the free
    // list is wrong, which IsValid must then detect.
    RangeTable::RangeTableHeader header;
    std::memcpy(&header, damaged.data() + 16, 8);
    const uint64_t checksum = RangeTable::CalculateChecksum(
        &header, reinterpret_cast<const int8_t*>(damaged.data() + 24));
    std::memcpy(&damaged[8], &checksum, 8);
    RangeTable loaded;
    ASSERT_NE(loaded.Load(ChunkOf(damaged)), 0) << corruption.first;
    EXPECT_FALSE(loaded.IsValid()) << corruption.first;
    Range r;
    // Results are ignored; these calls must simply return without out-of-bounds reads.
    loaded.Insert(5, &r);
    Range moved = c;
    loaded.Insert(6, 0, &moved);
    Range removed = a;
    loaded.Remove(0, &removed);
    std::vector<Range> free_ranges;
    loaded.GetFreeRanges(&free_ranges);
    int x, y, z;
    loaded.GetTableState(&x, &y, &z);
  }
}

// Random edits checked against a plain model: values stay, the list stays sound, free ranges
// never touch, and every state survives the stored form.
TEST(RangeTableTest, RandomEditsKeepValuesAndList) {
  // A fixed seed makes every run repeat the same edits.
  std::mt19937 random(3);
  RangeTable table;
  ASSERT_TRUE(table.Initialize());
  std::vector<Range> ranges;
  std::vector<std::vector<int>> model;
  for (int step = 0; step < 3000; ++step) {
    // ops 0 to 1 (or any op with no ranges) start a range, 2 to 6 insert a value, 7 to 8 remove
    // one value, and 9 frees a whole range.
    const int op = static_cast<int>(random() % 10);
    const int value = static_cast<int>(random() % 1000000);
    if (op < 2 || ranges.empty()) {
      Range r;
      ASSERT_TRUE(table.Insert(value, &r));
      ranges.push_back(r);
      model.push_back({value});
    } else {
      const size_t k = random() % ranges.size();
      if (op < 7) {
        // The position may equal the size, so appends occur too.
        const int position = static_cast<int>(random() % (model[k].size() + 1));
        ASSERT_TRUE(table.Insert(value, position, &ranges[k]));
        model[k].insert(model[k].begin() + position, value);
      } else if (op < 9) {
        const size_t position = random() % model[k].size();
        ASSERT_TRUE(table.Remove(position, &ranges[k]));
        model[k].erase(model[k].begin() + position);
      } else {
        ASSERT_TRUE(table.Remove(ranges[k]));
        model[k].clear();
        // Zeroing the length lets the empty-model check below drop the range.
        ranges[k].length = 0;
      }
      // A range emptied by either remove is dropped, along with its model.
      if (model[k].empty()) {
        ranges.erase(ranges.begin() + k);
        model.erase(model.begin() + k);
      }
    }
    ASSERT_TRUE(table.IsValid()) << "step " << step;
    // The full check, with persist and reload, runs every 100th step only.
    if (step % 100 != 0) continue;
    size_t used = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
      ASSERT_EQ(Values(table, ranges[i]), model[i]) << "step " << step;
      used += model[i].size();
    }
    std::vector<Range> free_ranges;
    ASSERT_TRUE(table.GetFreeRanges(&free_ranges));
    // Index 0 is the head (0, 2), not a free range of its own, so it is skipped.
    for (size_t i = 1; i < free_ranges.size(); ++i) {
      EXPECT_TRUE(table.CheckFreeRange(free_ranges[i])) << free_ranges[i];
    }
    int num_free_ranges, num_free, num_used;
    ASSERT_TRUE(table.GetTableState(&num_free_ranges, &num_free, &num_used));
    // Every occupied entry must belong to a tracked range.
    EXPECT_EQ(static_cast<size_t>(num_used), used);
    EXPECT_EQ(NumEntries(table) % 2, 0u);

    RangeTable reloaded;
    const std::string bytes = Stored(table);
    ASSERT_EQ(reloaded.Load(ChunkOf(bytes)), static_cast<int>(bytes.size()));
    ASSERT_TRUE(reloaded.IsValid());
    for (size_t i = 0; i < ranges.size(); ++i) ASSERT_EQ(Values(reloaded, ranges[i]), model[i]);
  }
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
