// Loads arbitrary bytes as a jamo combiner block. Nothing may crash or read outside the input
// (the bytes sit in a heap block of exactly their size); a block that loads persists to a block
// that loads again to the same combinations.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::KoreanDataUtils;
using ::i18n_input::engine::hmm::KoreanJamoCombiner;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  KoreanJamoCombiner combiner(KoreanDataUtils::kLead);
  const size_t consumed = combiner.Load(chunk);
  if (consumed == 0) {
    Require(combiner.size() == 0);
    return 0;
  }
  Require(consumed <= size && consumed % 8 == 0);
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(combiner.Persist(&persister));
  Require(written.GetSize() == combiner.GetSerializedSizeInBytes());
  KoreanJamoCombiner reloaded(KoreanDataUtils::kLead);
  Require(reloaded.Load(written) == written.GetSize());
  Require(reloaded.size() == combiner.size());
  for (size_t i = 0; i < combiner.size(); ++i) {
    const char* entry = written.GetConstBasePointer() + 2 + 6 * i;
    const uint16_t first = static_cast<uint8_t>(entry[0]) | (static_cast<uint8_t>(entry[1]) << 8);
    const uint16_t second = static_cast<uint8_t>(entry[2]) | (static_cast<uint8_t>(entry[3]) << 8);
    uint16_t a = 0, b = 0;
    Require(combiner.CombineTwoJamos(first, second, &a));
    Require(reloaded.CombineTwoJamos(first, second, &b) && a == b);
  }
  return 0;
}
