// Loads arbitrary bytes as a stored range table and, when they load, edits it: the free list comes
// from the input, so every walk and link must stay inside the entries and end. A table whose list
// IsValid accepts must stay valid through the edits and keep its values.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::RangeTable;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  RangeTable table;
  const int consumed = table.Load(chunk);
  if (consumed == 0) return 0;
  Require(static_cast<size_t>(consumed) <= size);
  const bool valid = table.IsValid();
  const uint32_t num_entries = table.GetConstRangeTableHeader()->num_entries;
  std::vector<RangeTable::Range> free_ranges;
  table.GetFreeRanges(&free_ranges);
  int a, b, c;
  table.GetTableState(&a, &b, &c);

  // Edit ranges made of the table's own occupied runs (at most 64, to bound the time).
  std::vector<RangeTable::Range> ranges;
  for (int i = table.NextValuePosition(1); i >= 0 && ranges.size() < 64;) {
    int end = i + 1;
    while (end < static_cast<int>(num_entries) && table.GetValue(end) != 0xFFFFFFFFu) ++end;
    ranges.push_back({i, end - i});
    i = table.NextValuePosition(end);
  }
  std::vector<int> values;
  for (size_t k = 0; k < ranges.size(); ++k) {
    RangeTable::Range& range = ranges[k];
    switch (k % 4) {
      case 0:
        table.Insert(static_cast<int>(k), static_cast<int>(k % (range.length + 1)), &range);
        break;
      case 1:
        table.Remove(k % range.length, &range);
        break;
      case 2:
        table.Insert(static_cast<int>(k), &range);
        break;
      default:
        table.Remove(range);
        break;
    }
    if (valid) Require(table.IsValid());
    if (valid && range.length > 0 && k % 4 != 3) Require(table.GetValuesInRange(range, &values));
  }
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(table.Persist(&persister));
  RangeTable reloaded;
  Require(reloaded.Load(written) == static_cast<int>(written.GetSize()));
  return 0;
}
