// RangeTable: an array of 31-bit values in which runs of entries, the ranges, are allocated,
// grown, shrunk and freed. The mutable dictionaries keep each key's list of phrase ids as one
// range.
//
//   RangeTable table;
//   table.Initialize();
//   RangeTable::Range r;
//   table.Insert(7, &r);                  // a new range of one entry: r = (2, 1)
//   table.Insert(9, r.length, &r);        // appends; the range may move
//   std::vector<int> values;
//   table.GetValuesInRange(r, &values);   // {7, 9}
//
// Every entry is an int32. An occupied entry has bit 31 set and holds its value in bits 0-30. The
// free entries form free ranges, kept in an in-band list sorted by position and linked in a
// circle through a head at entries 0 and 1:
//   - the first entry of a free range holds min(length, 3) in bits 0-1 and the start of the next
//     free range in bits 2-30 (0: the head, which ends the list);
//   - the second entry, when the range has two or more, holds the start of the previous one;
//   - the third, when it has three or more, holds the length; the rest are 0.
// The head is the pseudo free range (0, 2): entry 0 = 2 | (first << 2), entry 1 = the last. No
// two free ranges are adjacent (freeing merges), and the entry count is always even, so the stored
// form stays 8-byte aligned. Freed space is reused first fit; the table grows at its end.
//
// Stored form (little-endian): "P-TABLE\0", u64 CRC-64 over the header and entries, the header
// {int32 reserved, u32 num_entries}, then num_entries int32 entries.
//
// Errors: nothing throws. Operations answer false, 0 or -1 and change nothing when an argument is
// out of range or memory runs out. The stored list is outside data: Load checks the magic, sizes
// and checksum but not the list, so every walk and every link, length and index read from the
// entries is bounds-checked, and an operation that meets a corrupt list fails (IsValid tells
// beforehand). A table holds at most 2^29 - 8 entries.
// Thread-safety: none; loaded tables may be read from several threads while nobody changes them.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class RangeTable {
 public:
  struct Range {
    int32_t start = 0;   // entry index
    int32_t length = 0;  // entries
  };

  struct RangeTableHeader {
    int32_t reserved;
    uint32_t num_entries;
  };
  static_assert(sizeof(RangeTableHeader) == 8, "the stored header is 8 bytes");

  static constexpr char kMagic[8] = {'P', '-', 'T', 'A', 'B', 'L', 'E', '\0'};
  static constexpr size_t kMagicSize = 8;
  static constexpr size_t kChecksumSize = 8;
  // The largest entry count: list links hold 29-bit indexes, and the stored size must fit an int.
  static constexpr uint32_t kMaxEntries = (uint32_t{1} << 29) - 8;

  RangeTable() = default;
  RangeTable(const RangeTable&) = delete;
  RangeTable& operator=(const RangeTable&) = delete;

  // An empty table: the head alone, header {0, 2}. False when memory runs out.
  bool Initialize();
  // Reads the stored form at the start of `chunk`; the entries are copied to private memory.
  // Returns 24 + 4 x num_entries, or 0 for a short chunk, a wrong magic, a count that does not
  // fit and a checksum mismatch (the table is then unchanged).
  int Load(const MemoryChunk& chunk);
  // Appends the stored form.
  bool Persist(StoragePersisterInterface* persister) const;
  // Writes the stored form to `out`, which must hold GetSerializedSizeInBytes() bytes; returns
  // the bytes written, 0 for a table without header or entries.
  int Write(void* out) const;
  // Resizes `*out` to the stored form and writes it; the bytes written, 0 on failure.
  int Write(MemoryChunk* out) const;
  // Grows `*out` by the stored form and writes it after its current bytes.
  int Append(MemoryChunk* out) const;
  size_t GetSerializedSizeInBytes() const;
  static size_t GetSerializedSizeInBytes(const RangeTableHeader& header);

  // The CRC-64 of the header and entries.
  uint64_t GetChecksum() const;
  static uint64_t CalculateChecksum(const RangeTableHeader* header, const int8_t* entries);

  // Allocates a new range of one entry holding `value` (0 to 2^31 - 1).
  bool Insert(int value, Range* out);
  // Inserts `value` at `position` (0 to length) of the range `*range`, which may move; `*range`
  // becomes the new range. False, with the values kept, when memory runs out.
  bool Insert(int value, int position, Range* range);
  // Removes the value at `position` of `*range`; `*range` becomes the shorter range (length 0,
  // start kept, when it was the last value).
  bool Remove(size_t position, Range* range);
  // Frees a whole range.
  bool Remove(const Range& range);

  // For 2 <= index < num_entries: the value (or -1 for a free entry) and whether the entry is
  // occupied. False with `*value` untouched for any other index.
  bool GetElementAt(int index, int* value) const;
  // The value at `index`, or 0xFFFFFFFF for a free entry and an index outside the table or below 2.
  uint32_t GetValue(size_t index) const;
  // Replaces the value of an occupied entry (2 <= index < num_entries).
  bool SetValue(size_t index, int value);
  // The values of a range; false (vector cleared) when the range is invalid or holds a free entry.
  bool GetValuesInRange(const Range& range, std::vector<int>* values) const;
  // The smallest occupied index above `index`, or -1.
  int NextValuePosition(size_t index) const;
  // Sorts the values of `range` in place under `less` (not stable). False, changing nothing,
  // unless the range is valid, wholly occupied and starts at index 2 or later.
  bool SortRange(const Range& range, const std::function<bool(int, int)>& less);

  // Whether the table has its chunks and a sound free list.
  bool IsValid() const;
  // start >= 0, length > 0 and start + length <= num_entries.
  bool IsValidRange(const Range& range) const;
  // Whether `range` is exactly one whole free range.
  bool CheckFreeRange(const Range& range) const;
  // Appends the head (0, 2) and then every free range in list order; false on a corrupt list.
  bool GetFreeRanges(std::vector<Range>* out) const;
  // The entry chunk's size + 8.
  size_t GetMemoryConsumptionInBytes() const;
  // The entry chunk's size and 4 x num_entries.
  void GetMemoryConsumption(int* allocated_bytes, int* used_bytes) const;
  // The number of free ranges, of free entries and of occupied entries (num_entries - 2 - free).
  bool GetTableState(int* num_free_ranges, int* num_free_entries, int* num_used_entries) const;
  // The header, or null without one. The writable form copies it to private memory first.
  const RangeTableHeader* GetConstRangeTableHeader() const;
  RangeTableHeader* GetRangeTableHeader();

  // Free-list primitives, on the encoding above. Each answers false for an index outside the
  // table, an occupied entry where a free one is due, or a corrupt link.
  bool AllocateRange(int length, Range* out);
  bool Free(Range* range);
  // The free ranges just before and just after `range` ((0, 0) when there is none).
  bool FindFreeRangeNeighbors(const Range& range, Range* prev, Range* next) const;
  // Frees `range` joined with its free neighbours; `*range` becomes the merged free range.
  bool MergeWithFreeRangeNeighbors(Range* range);
  // The list predecessor and successor of the free range `range`.
  bool FindAdjacentFreeRanges(const Range& range, Range* prev, Range* next) const;
  bool FindPrevFreeRange(const Range& range, Range* prev) const;
  bool FindNextFreeRange(const Range& range, Range* next) const;
  // Takes `length` entries at the start of the free range `range` as occupied (value 0), keeping
  // the rest free.
  bool InsertToFreeRange(const Range& range, int length);
  // Links free range `a` to free range `b` (the head is (0, 2)).
  bool BuildLink(const Range& a, const Range& b);
  bool ParseFreeRangeLength(size_t index, int* length) const;
  bool ParseNextFreeRangeInfo(size_t index, int* next, int* next_length) const;
  bool ParsePrevFreeRangeInfo(size_t index, int* prev, int* prev_length) const;
  // The head's predecessor: the last free range, or the head itself when the list is empty.
  bool SeekLastFreeRange(Range* out) const;
  // The first free range, in list order, of at least `length` entries; (0, 0) when there is none.
  bool SeekFreeRangeWithLength(int length, Range* out) const;

 private:
  bool HasTable() const { return entries_ != nullptr && header_.GetSize() == 8; }
  uint32_t NumEntries() const;
  bool SetNumEntries(uint32_t num_entries);
  size_t Capacity() const { return entries_chunk_.GetSize() / 4; }
  int32_t Entry(size_t index) const { return entries_[index]; }
  void SetEntry(size_t index, int32_t value) { entries_[index] = value; }
  bool IsFreeEntry(size_t index) const { return entries_[index] >= 0; }
  bool IsOccupiedRange(const Range& range) const;
  // Makes room for `extra` more entries at the end without changing the count.
  bool Reserve(size_t extra);
  // The free range that ends just before `index` (scanning back over free entries).
  bool FreeRangeEndingAt(size_t end, Range* out) const;
  void WriteTo(char* out) const;

  MemoryChunk header_;
  MemoryChunk entries_chunk_;
  int32_t* entries_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_TABLE_H_
