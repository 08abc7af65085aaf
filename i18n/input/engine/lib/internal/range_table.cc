/*
 * Keeps ranges of 31-bit values in one array of int32 entries, and allocates and frees them the
 * way a heap does. An occupied entry has bit 31 set. Free ranges are chained from a two-entry head
 * at index 0 into a circular list in address order. A free range's first entry holds its length,
 * capped at 3, and the next range's start; where there is room, its second entry holds a back link
 * and its third the full length. Allocation is first fit and grows the array at its end when
 * nothing fits, and freeing merges a range with its free neighbours. Stored form: magic, 64-bit
 * CRC checksum, header, entries.
 */
#include "i18n/input/engine/lib/internal/range_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {
namespace {

// Bit 31 marks an entry as occupied and the other 31 bits hold its value, so values must be
// non-negative.
constexpr int32_t kOccupied = INT32_MIN;  // bit 31
constexpr int32_t kValueMask = 0x7FFFFFFF;
// A free range's first entry stores its length, capped at 3, in bits 0-1, and the next range's
// start above them.
constexpr int32_t kLinkMask = 0x1FFFFFFF;  // bits 2-30 of a link, shifted down
constexpr size_t kHeaderOffset = RangeTable::kMagicSize + RangeTable::kChecksumSize;
// Stored form: magic, 8-byte checksum, header, then num_entries int32 entries.
constexpr size_t kEntriesOffset = kHeaderOffset + sizeof(RangeTable::RangeTableHeader);

// The head is entries 0 and 1, listed as a free range of length 2; kNone, with length 0, means no
// range.
constexpr RangeTable::Range kHead = {0, 2};
constexpr RangeTable::Range kNone = {0, 0};

int32_t Occupied(int value) { return static_cast<int32_t>(value) | kOccupied; }
size_t End(const RangeTable::Range& range) {
  return static_cast<size_t>(range.start) + static_cast<size_t>(range.length);
}
// Rounds up to even: 5 gives 6, and 4 stays 4.
uint32_t RoundUpEven(uint64_t n) { return static_cast<uint32_t>((n + 1) & ~uint64_t{1}); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header, sizes and the stored form.

uint32_t RangeTable::NumEntries() const {
  // memcpy reads the header without relying on its alignment; the answer is 0 when no header is
  // held.
  if (header_.GetSize() != sizeof(RangeTableHeader)) return 0;
  RangeTableHeader header;
  std::memcpy(&header, header_.GetConstBasePointer(), sizeof(header));
  return header.num_entries;
}

bool RangeTable::SetNumEntries(uint32_t num_entries) {
  // Takes a write pointer on the header and changes only its num_entries field.
  char* header = header_.GetBasePointer();
  if (header == nullptr) return false;
  std::memcpy(header + offsetof(RangeTableHeader, num_entries), &num_entries,
              sizeof(num_entries));
  return true;
}

bool RangeTable::Initialize() {
  const RangeTableHeader header = {0, 2};
  MemoryChunk header_chunk = memory_chunk_utils::ToMemoryChunk(header);
  MemoryChunk entries_chunk;
  if (header_chunk.GetSize() != sizeof(header) || !entries_chunk.Resize(2 * sizeof(int32_t))) {
    return false;
  }
  int32_t* entries = reinterpret_cast<int32_t*>(entries_chunk.GetBasePointer());
  if (entries == nullptr) return false;
  entries[0] = 2;  // the head links to itself: an empty list
  // The head's back link also points to itself.
  entries[1] = 0;
  // Members change only after both chunks are ready, so a failure above leaves the table as it
  // was.
  header_ = std::move(header_chunk);
  entries_chunk_ = std::move(entries_chunk);
  entries_ = entries;
  return true;
}

int RangeTable::Load(const MemoryChunk& chunk) {
  const char* bytes = chunk.GetConstBasePointer();
  // The fixed-size prefix and the magic are checked before the header is read from it.
  if (chunk.GetSize() < kEntriesOffset || std::memcmp(bytes, kMagic, kMagicSize) != 0) return 0;
  RangeTableHeader header;
  std::memcpy(&header, bytes + kHeaderOffset, sizeof(header));
  // A table always has its two head entries; the upper bound keeps the size computed next in range
  // before the chunk is checked against it.
  if (header.num_entries < 2 || header.num_entries > kMaxEntries) return 0;
  const size_t size = GetSerializedSizeInBytes(header);
  if (chunk.GetSize() < size) return 0;
  uint64_t stored_checksum;
  std::memcpy(&stored_checksum, bytes + kMagicSize, sizeof(stored_checksum));
  // The checksum covers the header and all entries; links are not checked here, but each time they
  // are read.
  if (CalculateChecksum(&header, reinterpret_cast<const int8_t*>(bytes + kEntriesOffset)) !=
      stored_checksum) {
    return 0;
  }
  MemoryChunk header_chunk = chunk.GetSubChunk(kHeaderOffset, sizeof(header));
  MemoryChunk entries_chunk = chunk.GetSubChunk(kEntriesOffset, size - kEntriesOffset);
  // Entries are edited in place: take them into private memory now.
  int32_t* entries = reinterpret_cast<int32_t*>(entries_chunk.GetBasePointer());
  if (header_chunk.GetSize() != sizeof(header) || entries == nullptr) return 0;
  header_ = std::move(header_chunk);
  entries_chunk_ = std::move(entries_chunk);
  entries_ = entries;
  return static_cast<int>(size);
}

size_t RangeTable::GetSerializedSizeInBytes(const RangeTableHeader& header) {
  // Example: 4 entries take kEntriesOffset + 16 bytes.
  return kEntriesOffset + sizeof(int32_t) * size_t{header.num_entries};
}

size_t RangeTable::GetSerializedSizeInBytes() const {
  if (!HasTable()) return 0;
  RangeTableHeader header;
  std::memcpy(&header, header_.GetConstBasePointer(), sizeof(header));
  return GetSerializedSizeInBytes(header);
}

uint64_t RangeTable::CalculateChecksum(const RangeTableHeader* header, const int8_t* entries) {
  // A 64-bit CRC over the header bytes and then the entry bytes; only the low word is kept.
  const CRC* crc = CRC::Default(64, 0);
  uint64_t lo = 0, hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, header, sizeof(*header));
  crc->Extend(&lo, &hi, entries, int64_t{sizeof(int32_t)} * header->num_entries);
  return lo;
}

uint64_t RangeTable::GetChecksum() const {
  if (!HasTable()) return 0;
  RangeTableHeader header;
  std::memcpy(&header, header_.GetConstBasePointer(), sizeof(header));
  return CalculateChecksum(&header, reinterpret_cast<const int8_t*>(entries_));
}

void RangeTable::WriteTo(char* out) const {
  // The caller must give GetSerializedSizeInBytes() bytes; the layout is the one Load reads.
  const uint64_t checksum = GetChecksum();
  std::memcpy(out, kMagic, kMagicSize);
  std::memcpy(out + kMagicSize, &checksum, sizeof(checksum));
  std::memcpy(out + kHeaderOffset, header_.GetConstBasePointer(), sizeof(RangeTableHeader));
  std::memcpy(out + kEntriesOffset, entries_, sizeof(int32_t) * size_t{NumEntries()});
}

int RangeTable::Write(void* out) const {
  // `out` is taken to be large enough for the serialized size.
  if (!HasTable() || out == nullptr) return 0;
  WriteTo(static_cast<char*>(out));
  return static_cast<int>(GetSerializedSizeInBytes());
}

int RangeTable::Write(MemoryChunk* out) const {
  if (!HasTable() || out == nullptr || !out->Resize(GetSerializedSizeInBytes())) return 0;
  out->SetZeroMemory();
  char* bytes = out->GetBasePointer();
  if (bytes == nullptr) return 0;
  WriteTo(bytes);
  return static_cast<int>(GetSerializedSizeInBytes());
}

int RangeTable::Append(MemoryChunk* out) const {
  if (!HasTable() || out == nullptr) return 0;
  const size_t old_size = out->GetSize();
  // The table goes after the bytes already in `out`; the count returned is the table's size alone.
  if (!out->Resize(old_size + GetSerializedSizeInBytes())) return 0;
  char* bytes = out->GetBasePointer();
  if (bytes == nullptr) return 0;
  WriteTo(bytes + old_size);
  return static_cast<int>(GetSerializedSizeInBytes());
}

bool RangeTable::Persist(StoragePersisterInterface* persister) const {
  if (!HasTable() || persister == nullptr) return false;
  const uint64_t checksum = GetChecksum();
  // Appends the same four pieces in the same order as WriteTo, so the persisted size equals
  // GetSerializedSizeInBytes().
  return persister->Append(kMagic, kMagicSize) &&
         persister->Append(&checksum, sizeof(checksum)) &&
         persister->Append(header_.GetConstBasePointer(), sizeof(RangeTableHeader)) &&
         persister->Append(entries_, sizeof(int32_t) * size_t{NumEntries()});
}

const RangeTable::RangeTableHeader* RangeTable::GetConstRangeTableHeader() const {
  if (header_.GetSize() != sizeof(RangeTableHeader)) return nullptr;
  return reinterpret_cast<const RangeTableHeader*>(header_.GetConstBasePointer());
}

RangeTable::RangeTableHeader* RangeTable::GetRangeTableHeader() {
  if (header_.GetSize() != sizeof(RangeTableHeader)) return nullptr;
  return reinterpret_cast<RangeTableHeader*>(header_.GetBasePointer());
}

size_t RangeTable::GetMemoryConsumptionInBytes() const {
  // Counts the whole entries allocation, including capacity not yet in use.
  return entries_chunk_.GetSize() + sizeof(RangeTableHeader);
}

void RangeTable::GetMemoryConsumption(int* allocated_bytes, int* used_bytes) const {
  if (allocated_bytes != nullptr) *allocated_bytes = static_cast<int>(entries_chunk_.GetSize());
  // Allocated is the entries chunk in bytes; used covers only the num_entries entries in use.
  if (used_bytes != nullptr) *used_bytes = static_cast<int>(sizeof(int32_t) * NumEntries());
}

// ---------------------------------------------------------------------------------------------
// Values.

bool RangeTable::IsValidRange(const Range& range) const {
  // Checks bounds only: the range must be non-empty and end within num_entries, and it may include
  // the head.
  return HasTable() && range.start >= 0 && range.length > 0 && End(range) <= NumEntries();
}

bool RangeTable::IsOccupiedRange(const Range& range) const {
  for (size_t i = static_cast<size_t>(range.start); i < End(range); ++i) {
    if (IsFreeEntry(i)) return false;
  }
  return true;
}

bool RangeTable::GetElementAt(int index, int* value) const {
  // Indices 0 and 1 are the head and never hold values.
  if (!HasTable() || value == nullptr || index < 2 ||
      static_cast<uint32_t>(index) >= NumEntries()) {
    return false;
  }
  // A free entry answers false, with *value set to -1.
  if (IsFreeEntry(index)) {
    *value = -1;
    return false;
  }
  *value = Entry(index) & kValueMask;
  return true;
}

uint32_t RangeTable::GetValue(size_t index) const {
  // Values use 31 bits, so 0xFFFFFFFF can never be a value and marks every failure: no table, the
  // head, an index past the end or a free entry.
  if (!HasTable() || index < 2 || index >= NumEntries() || IsFreeEntry(index)) return 0xFFFFFFFF;
  return static_cast<uint32_t>(Entry(index) & kValueMask);
}

bool RangeTable::SetValue(size_t index, int value) {
  // Only an occupied entry belongs to a caller; writing a free one would break the list.
  if (!HasTable() || value < 0 || index < 2 || index >= NumEntries() || IsFreeEntry(index)) {
    return false;
  }
  // Occupied sets bit 31, so the value's own bit 31 must be clear; hence the check for negative
  // values.
  SetEntry(index, Occupied(value));
  return true;
}

bool RangeTable::GetValuesInRange(const Range& range, std::vector<int>* values) const {
  if (values == nullptr) return false;
  // The output is either every value of the range or empty.
  values->clear();
  if (!IsValidRange(range)) return false;
  for (size_t i = static_cast<size_t>(range.start); i < End(range); ++i) {
    if (IsFreeEntry(i)) {
      values->clear();
      return false;
    }
    values->push_back(Entry(i) & kValueMask);
  }
  return true;
}

bool RangeTable::SortRange(const Range& range, const std::function<bool(int, int)>& less) {
  std::vector<int> values;
  // Ranges touching the head are refused; the values are read out, sorted with `less` and written
  // back in order.
  if (range.start < 2 || !GetValuesInRange(range, &values)) return false;
  std::sort(values.begin(), values.end(), less);
  for (size_t i = 0; i < values.size(); ++i) {
    SetValue(static_cast<size_t>(range.start) + i, values[i]);
  }
  return true;
}

int RangeTable::NextValuePosition(size_t index) const {
  if (!HasTable()) return -1;
  // Scans from index + 1 but never before entry 2; e.g. index 0 gives the first value's position,
  // and -1 comes back when none is left.
  for (size_t i = std::max<size_t>(index + 1, 2); i < NumEntries(); ++i) {
    if (!IsFreeEntry(i)) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Reading the free list. Links come from the entries, which may come from a file: each is checked
// against the table, and a link must lead forward (or back to the head), so every walk ends
// within num_entries steps.

bool RangeTable::ParseFreeRangeLength(size_t index, int* length) const {
  // The first entry of a free range holds its length in bits 0-1: 1 or 2 as is, while 3 means the
  // full length sits two entries on. Example: a free range of 5 at 10 has entry 10 & 3 == 3 and
  // entry 12 == 5.
  const size_t num_entries = NumEntries();
  if (!HasTable() || length == nullptr || index >= num_entries || !IsFreeEntry(index)) {
    return false;
  }
  int32_t value = Entry(index) & 3;
  if (value == 0) return false;  // not the first entry of a free range
  if (value == 3) {
    if (index + 2 >= num_entries) return false;
    value = Entry(index + 2);
    // A stored length under 3 would contradict the 3 in the first entry.
    if (value < 3) return false;
  }
  if (index + static_cast<size_t>(value) > num_entries) return false;
  *length = value;
  return true;
}

bool RangeTable::ParseNextFreeRangeInfo(size_t index, int* next, int* next_length) const {
  int length;
  if (next == nullptr || next_length == nullptr || !ParseFreeRangeLength(index, &length)) {
    return false;
  }
  // The next link must be 0 (the head) or lie at or past the end of this range, so walks only move
  // forward until they return to the head.
  const int32_t link = (Entry(index) >> 2) & kLinkMask;
  if (link != 0 && static_cast<size_t>(link) < index + length) return false;
  if (!ParseFreeRangeLength(link, next_length)) return false;
  *next = link;
  return true;
}

bool RangeTable::ParsePrevFreeRangeInfo(size_t index, int* prev, int* prev_length) const {
  int length;
  if (prev == nullptr || prev_length == nullptr || !ParseFreeRangeLength(index, &length)) {
    return false;
  }
  // Ranges of two or more entries keep their list predecessor in their second entry.
  if (length >= 2) {
    const int32_t link = Entry(index + 1);
    // The back link must lead backward; only the head's may point anywhere, since it names the
    // last free range.
    if (link < 0 || (index != 0 && static_cast<size_t>(link) >= index)) return false;
    if (!ParseFreeRangeLength(link, prev_length)) return false;
    *prev = link;
    return true;
  }
  // A range of one entry has no room for the back link: walk the list to it.
  int current = 0;
  // At most num_entries + 1 steps, since every step moves forward.
  for (uint32_t steps = 0; steps <= NumEntries(); ++steps) {
    int next, next_length;
    if (!ParseNextFreeRangeInfo(current, &next, &next_length) || next == 0) return false;
    if (static_cast<size_t>(next) == index) {
      *prev = current;
      return ParseFreeRangeLength(current, prev_length);
    }
    current = next;
  }
  return false;
}

bool RangeTable::FindNextFreeRange(const Range& range, Range* next) const {
  // Only range.start is used; the length comes from the stored entries.
  return next != nullptr && range.start >= 0 &&
         ParseNextFreeRangeInfo(range.start, &next->start, &next->length);
}

bool RangeTable::FindPrevFreeRange(const Range& range, Range* prev) const {
  return prev != nullptr && range.start >= 0 &&
         ParsePrevFreeRangeInfo(range.start, &prev->start, &prev->length);
}

bool RangeTable::FindAdjacentFreeRanges(const Range& range, Range* prev, Range* next) const {
  return FindPrevFreeRange(range, prev) && FindNextFreeRange(range, next);
}

bool RangeTable::SeekLastFreeRange(Range* out) const {
  Range last, after_last;
  // The head's back link gives the last range, which must link back to the head; an empty list
  // answers the head itself.
  if (out == nullptr || !FindPrevFreeRange(kHead, &last) ||
      !FindNextFreeRange(last, &after_last) || after_last.start != 0) {
    return false;
  }
  *out = last.start == 0 ? kHead : last;
  return true;
}

bool RangeTable::SeekFreeRangeWithLength(int length, Range* out) const {
  if (out == nullptr) return false;
  // First fit: walks from the head and answers the first free range at least `length` long, kNone
  // when the list ends first, and false on a broken link.
  Range current = kHead;
  for (uint32_t steps = 0; steps <= NumEntries(); ++steps) {
    Range next;
    if (!FindNextFreeRange(current, &next)) return false;
    if (next.start == 0) {
      *out = kNone;
      return true;
    }
    if (next.length >= length) {
      *out = next;
      return true;
    }
    current = next;
  }
  return false;
}

bool RangeTable::CheckFreeRange(const Range& range) const {
  if (!IsValidRange(range)) return false;
  for (size_t i = static_cast<size_t>(range.start); i < End(range); ++i) {
    if (!IsFreeEntry(i)) return false;
  }
  // A free entry just before or just after would make the range part of a longer free run; entry 1
  // of the head is not counted.
  if (range.start >= 3 && IsFreeEntry(range.start - 1)) return false;
  return End(range) >= NumEntries() || !IsFreeEntry(End(range));
}

bool RangeTable::GetFreeRanges(std::vector<Range>* out) const {
  if (out == nullptr || !HasTable()) return false;
  // Appends to `out`: the head first, then each free range in list order.
  out->push_back(kHead);
  Range current = kHead;
  for (uint32_t steps = 0; steps <= NumEntries(); ++steps) {
    if (!FindNextFreeRange(current, &current)) return false;
    if (current.start == 0) return true;
    out->push_back(current);
  }
  return false;
}

bool RangeTable::GetTableState(int* num_free_ranges, int* num_free_entries,
                               int* num_used_entries) const {
  std::vector<Range> ranges;
  if (!GetFreeRanges(&ranges)) return false;
  int free_entries = 0;
  for (size_t i = 1; i < ranges.size(); ++i) free_entries += ranges[i].length;
  // Example: 10 entries with free ranges of 3 and 1 give 2 free ranges, 4 free entries and 10 - 2
  // - 4 = 4 used entries.
  if (num_free_ranges != nullptr) *num_free_ranges = static_cast<int>(ranges.size()) - 1;
  if (num_free_entries != nullptr) *num_free_entries = free_entries;
  if (num_used_entries != nullptr) {
    *num_used_entries = static_cast<int>(NumEntries()) - 2 - free_entries;
  }
  return true;
}

bool RangeTable::IsValid() const {
  if (!HasTable() || NumEntries() < 2 || NumEntries() > Capacity() || !IsFreeEntry(0) ||
      !IsFreeEntry(1)) {
    return false;
  }
  Range current = kHead;
  for (uint32_t steps = 0; steps <= NumEntries(); ++steps) {
    Range next;
    if (!FindNextFreeRange(current, &next)) return false;
    // At the end, the head's back link must name the last range visited.
    if (next.start == 0) return Entry(1) == current.start;
    // Between two free ranges every entry is occupied, so none is missing from the list.
    for (size_t i = End(current); i < static_cast<size_t>(next.start); ++i) {
      if (IsFreeEntry(i)) return false;
    }
    if (next.length >= 2 && Entry(next.start + 1) != current.start) return false;
    current = next;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Changing the free list.

bool RangeTable::BuildLink(const Range& a, const Range& b) {
  // Makes b follow a in the list. a's first entry gets its capped length and b's start, and a's
  // third entry gets its full length when that is over 2. b's second entry gets the back link to a
  // when b has room for it.
  if (!IsValidRange(a) || !IsValidRange(b)) return false;
  SetEntry(a.start, std::min(a.length, 3) | (b.start << 2));
  if (a.length > 2) SetEntry(a.start + 2, a.length);
  if (b.length >= 2) SetEntry(b.start + 1, a.start);
  return true;
}

bool RangeTable::InsertToFreeRange(const Range& range, int length) {
  int free_length;
  Range prev, next;
  if (length < 1 || !ParseFreeRangeLength(range.start, &free_length) ||
      free_length != range.length || length > range.length ||
      !FindAdjacentFreeRanges(range, &prev, &next)) {
    return false;
  }
  // The taken entries are marked occupied, with value 0.
  for (size_t i = static_cast<size_t>(range.start); i < End({range.start, length}); ++i) {
    SetEntry(i, kOccupied);
  }
  // A range used in full leaves the list.
  if (length == range.length) return BuildLink(prev, next);
  const Range rest = {range.start + length, range.length - length};
  // The rest may hold the old range's back link or length, which are not its own.
  const size_t rest_link_end = std::min<size_t>(End(rest), static_cast<size_t>(rest.start) + 3);
  for (size_t i = static_cast<size_t>(rest.start); i < rest_link_end; ++i) {
    SetEntry(i, 0);
  }
  // Otherwise the rest takes the range's place. Example: free {10, 5} with length 2 occupies 10
  // and 11, and {12, 3} is linked between the old neighbours.
  return BuildLink(prev, rest) && BuildLink(rest, next);
}

bool RangeTable::FreeRangeEndingAt(size_t end, Range* out) const {
  size_t start = end - 1;
  while (start > 2 && IsFreeEntry(start - 1)) --start;
  int length;
  if (!ParseFreeRangeLength(start, &length) || start + length != end) return false;
  *out = {static_cast<int32_t>(start), length};
  return true;
}

bool RangeTable::FindFreeRangeNeighbors(const Range& range, Range* prev, Range* next) const {
  if (!IsValidRange(range) || range.start < 2 || prev == nullptr || next == nullptr) return false;
  *prev = kNone;
  *next = kNone;
  const size_t end = End(range);
  // The free range right after `range` starts at its end.
  if (end < NumEntries() && IsFreeEntry(end)) {
    next->start = static_cast<int32_t>(end);
    if (!ParseFreeRangeLength(end, &next->length)) return false;
  }
  if (range.start > 2 && IsFreeEntry(range.start - 1)) {
    if (next->length >= 2) {
      // The list predecessor of the next neighbour is the free range just before `range`.
      if (!FindPrevFreeRange(*next, prev) || End(*prev) != static_cast<size_t>(range.start)) {
        return false;
      }
    } else if (!FreeRangeEndingAt(range.start, prev)) {
      return false;
    }
  }
  return true;
}

bool RangeTable::MergeWithFreeRangeNeighbors(Range* range) {
  Range prev_neighbor, next_neighbor;
  if (range == nullptr || !FindFreeRangeNeighbors(*range, &prev_neighbor, &next_neighbor)) {
    return false;
  }
  // Example: occupied {20, 4} between free {17, 3} and free {24, 2} merges into {17, 9}.
  const size_t merged_start =
      prev_neighbor.length > 0 ? prev_neighbor.start : static_cast<size_t>(range->start);
  const size_t merged_end = next_neighbor.length > 0 ? End(next_neighbor) : End(*range);
  const Range merged = {static_cast<int32_t>(merged_start),
                        static_cast<int32_t>(merged_end - merged_start)};

  Range pred, succ;
  // With a free range before, the merged range takes over its list place: its predecessor, and the
  // successor of the last range merged.
  if (prev_neighbor.length > 0) {
    if (!FindPrevFreeRange(prev_neighbor, &pred) ||
        !FindNextFreeRange(next_neighbor.length > 0 ? next_neighbor : prev_neighbor, &succ)) {
      return false;
    }
  } else if (next_neighbor.length > 0) {
    // With only a free range after, the merged range replaces it between its neighbours.
    if (!FindAdjacentFreeRanges(next_neighbor, &pred, &succ)) return false;
  } else {
    // No free neighbour: the list position follows from the free ranges before it.
    pred = kHead;
    for (uint32_t steps = 0;; ++steps) {
      if (steps > NumEntries() || !FindNextFreeRange(pred, &succ)) return false;
      // Stops at the first free range past the merged start, or at the head when there is none.
      if (succ.start == 0 || static_cast<size_t>(succ.start) > merged_start) break;
      pred = succ;
    }
    if (succ.start == 0) succ = kHead;
  }
  // A start of 0 is the head; using kHead makes BuildLink write the head's two-entry form.
  if (pred.start == 0) pred = kHead;
  if (succ.start == 0) succ = kHead;

  // Zeroing clears old values and links inside the merged range, so no inner entry reads as the
  // first entry of a free range.
  std::fill(entries_ + merged_start, entries_ + merged_end, 0);
  if (!BuildLink(pred, merged) || !BuildLink(merged, succ)) return false;
  *range = merged;
  return true;
}

bool RangeTable::Free(Range* range) {
  // Only occupied entries past the head may be freed; `*range` becomes the merged free range.
  if (range == nullptr || !IsValidRange(*range) || range->start < 2 ||
      !IsOccupiedRange(*range)) {
    return false;
  }
  return MergeWithFreeRangeNeighbors(range);
}

bool RangeTable::Reserve(size_t extra) {
  const size_t num_entries = NumEntries();
  const size_t needed = num_entries + RoundUpEven(extra);
  if (needed > kMaxEntries) return false;
  // The header changes with the count: take it into private memory before anything else.
  if (header_.GetBasePointer() == nullptr) return false;
  if (needed <= Capacity()) return true;
  // Example: 100 entries and extra 5 need 106; capacity becomes max(115, 125), rounded to 126
  // unless capped at kMaxEntries.
  size_t capacity = std::max(num_entries + 3 * extra, static_cast<size_t>(num_entries * 1.25));
  capacity = std::min<size_t>(std::max<size_t>(RoundUpEven(capacity), needed), kMaxEntries);
  if (!entries_chunk_.Resize(capacity * sizeof(int32_t))) return false;
  // entries_ is read again from the chunk after the resize.
  entries_ = reinterpret_cast<int32_t*>(entries_chunk_.GetBasePointer());
  return entries_ != nullptr;
}

bool RangeTable::AllocateRange(int length, Range* out) {
  Range found;
  if (!HasTable() || out == nullptr || length < 1 || !SeekFreeRangeWithLength(length, &found)) {
    return false;
  }
  if (found.length == 0) {
    // Grow at the end; a free range that ends there grows with it.
    Range last;
    if (!SeekLastFreeRange(&last)) return false;
    const uint32_t num_entries = NumEntries();
    // A free range that ends at the table's end already covers `tail` entries of the request.
    const int tail = (last.start != 0 && End(last) == num_entries) ? last.length : 0;
    // Example: 20 entries, last free {17, 3}, length 6: tail 3 and grown 4, so entries 20-23 are
    // added and merged into {17, 7}, of which 6 are then taken.
    const uint32_t grown = RoundUpEven(static_cast<uint64_t>(length - tail));
    // Reserve(length) covers grown, since grown is at most RoundUpEven(length).
    if (!Reserve(static_cast<size_t>(length)) || num_entries + grown > Capacity() ||
        num_entries + grown > kMaxEntries) {
      return false;
    }
    // New entries are marked occupied so that Free accepts them and merges them with the tail.
    std::fill(entries_ + num_entries, entries_ + num_entries + grown, kOccupied);
    if (!SetNumEntries(num_entries + grown)) return false;
    found = {static_cast<int32_t>(num_entries), static_cast<int32_t>(grown)};
    if (!Free(&found)) return false;
  }
  if (!InsertToFreeRange(found, length)) return false;
  *out = {found.start, length};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Ranges.

bool RangeTable::Insert(int value, Range* out) {
  Range range;
  // A single new entry, placed by first fit.
  if (value < 0 || out == nullptr || !AllocateRange(1, &range)) return false;
  SetEntry(range.start, Occupied(value));
  *out = range;
  return true;
}

bool RangeTable::Insert(int value, int position, Range* range) {
  // A length of INT32_MAX is refused, since one more entry would overflow int.
  if (value < 0 || range == nullptr || !IsValidRange(*range) || range->start < 2 ||
      position < 0 || position > range->length || range->length == INT32_MAX ||
      !IsOccupiedRange(*range)) {
    return false;
  }
  std::vector<int> values;
  // The values are saved first, since freeing and reallocating may overwrite or move them.
  if (!GetValuesInRange(*range, &values)) return false;
  values.insert(values.begin() + position, value);
  const int new_length = range->length + 1;

  Range prev_neighbor, next_neighbor;
  if (!FindFreeRangeNeighbors(*range, &prev_neighbor, &next_neighbor)) return false;
  Range target;
  // Example: {20, 3} after free {18, 2} merges into {18, 5}, and the four values fill entries
  // 18-21.
  if (prev_neighbor.length > 0 || next_neighbor.length > 0) {
    // Freed, the range merges into a longer free range that takes the values in place.
    target = *range;
    if (!Free(&target) || !InsertToFreeRange(target, new_length)) return false;
  } else {
    // Secure the room first, so that running out of memory keeps the values: growing the table
    // is the only step that allocates, and it needs at most new_length more entries.
    Range fit;
    if (!SeekFreeRangeWithLength(new_length, &fit)) return false;
    if (fit.length == 0 && !Reserve(static_cast<size_t>(new_length))) return false;
    Range freed = *range;
    if (!Free(&freed) || !AllocateRange(new_length, &target)) return false;
  }
  // The values are rewritten from the new start, which may lie before the old one or elsewhere.
  for (int i = 0; i < new_length; ++i) SetEntry(target.start + i, Occupied(values[i]));
  *range = {target.start, new_length};
  return true;
}

bool RangeTable::Remove(size_t position, Range* range) {
  if (range == nullptr || !IsValidRange(*range) || range->start < 2 ||
      position >= static_cast<size_t>(range->length) || !IsOccupiedRange(*range)) {
    return false;
  }
  const size_t start = static_cast<size_t>(range->start);
  const size_t length = static_cast<size_t>(range->length);
  // A single value frees the whole range; the caller gets length 0.
  if (length == 1) {
    Range whole = *range;
    if (!Free(&whole)) return false;
    range->length = 0;
    return true;
  }
  if (start >= 3 && IsFreeEntry(start - 1)) {
    Range prev_neighbor, next_neighbor;
    if (!FindFreeRangeNeighbors(*range, &prev_neighbor, &next_neighbor)) return false;
    const int next_length = next_neighbor.length > 0 ? next_neighbor.length : -1;
    // A missing range after counts as -1, so any free range before wins; on a tie, the last entry
    // is freed instead.
    if (prev_neighbor.length > next_length) {
      // Give the first entry back to the larger free range before the range.
      for (size_t i = position; i > 0; --i) SetEntry(start + i, Entry(start + i - 1));
      Range first = {range->start, 1};
      if (!Free(&first)) return false;
      *range = {range->start + 1, range->length - 1};
      return true;
    }
  }
  // Otherwise the later values move down one, and the freed last entry merges with whatever free
  // range follows.
  for (size_t i = position; i + 1 < length; ++i) SetEntry(start + i, Entry(start + i + 1));
  Range last = {static_cast<int32_t>(start + length - 1), 1};
  if (!Free(&last)) return false;
  range->length -= 1;
  return true;
}

bool RangeTable::Remove(const Range& range) {
  // Frees every entry of the range; this fails unless all of them are occupied and past the head.
  Range freed = range;
  return Free(&freed);
}

}  // namespace engine
}  // namespace i18n_input
