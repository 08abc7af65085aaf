// Loads arbitrary bytes as a stored fixed phrase table and as a stored bit vector. Either load
// fails with 0, or the result reads only inside the input, answers its queries and persists to
// exactly its serialized size.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::BitVector;
using ::i18n_input::engine::FixedPhraseTable;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;

// Aborts, so the fuzzer reports any broken promise of a loaded structure as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckPhraseTable(const MemoryChunk& chunk) {
  FixedPhraseTable table;
  const size_t consumed = table.Load(chunk);
  // A rejected input is fine; only an accepted one must hold up.
  if (consumed == 0) return;
  Require(table.IsValid() && consumed == table.GetSerializedSizeInBytes());
  // Volatile, so the phrase reads really happen and a read outside the input is seen.
  volatile char sink = 0;
  size_t id = 0;
  // At most 256 phrases, and 16 bytes of each, keep a run short on large inputs.
  for (size_t k = 0; k < table.Size() && k < 256; ++k) {
    const void* data;
    size_t length;
    Require(table.GetPhrase(id, &data, &length));
    for (size_t i = 0; i < length && i < 16; ++i) sink = sink + static_cast<const char*>(data)[i];
    id += length;
  }
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  // Persisting must write exactly the reported serialized size.
  Require(table.Persist(&persister) && written.GetSize() == table.GetSerializedSizeInBytes());
}

void CheckBitVector(const MemoryChunk& chunk) {
  BitVector bits;
  const size_t consumed = bits.Load(chunk);
  if (consumed == 0) return;
  // Queries every position up to and including size, capped at 4096; the select results are only
  // computed, not checked.
  for (size_t i = 0; i <= bits.size() && i < 4096; ++i) {
    Require(bits.rank1(i) <= bits.num_1s());
    bits.select0(i);
    bits.select1(i);
  }
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(bits.Persist(&persister) && written.GetSize() == bits.GetSerializedSizeInBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  // Copies the input into a chunk that both checks read; an empty input still reaches them as an
  // empty chunk.
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  CheckPhraseTable(chunk);
  CheckBitVector(chunk);
  return 0;
}
