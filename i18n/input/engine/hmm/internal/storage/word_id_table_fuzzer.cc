// Loads arbitrary bytes as a word id table in the 6- and the 8-slot form and, when they load,
// looks up words, class names and ids and persists the table. Nothing may crash or read outside
// the input (the bytes sit in a heap block of exactly their size); what loads persists to its
// announced size and reloads to the same image.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::WordIDTable;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const WordIDTable& table) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(table.Persist(&persister));
  Require(image.GetSize() == table.GetSerializedSizeInBytes());
  return std::string(image.GetConstBasePointer(), image.GetSize());
}

void Query(const WordIDTable& table, absl::string_view tail) {
  std::string word;
  for (uint32_t id = 0; id < 64; ++id) {
    if (table.GetWordString(id, &word)) table.GetWordId(word);
  }
  for (int type = 0; type < 8; ++type) {
    const uint32_t special = table.GetSpecialWordID(type);
    table.GetWordString(special, &word);
    table.GetWordString(special + 1, &word);
    Require(table.IsSpecialWordID(special) == (special != WordIDTable::kInvalidWordID));
  }
  for (int index : {-1, 0, 1, 9, 10, 1000000}) {
    table.GetWordId(absl::StrCat(WordIDTable::kWordClassPrefix, index));
  }
  for (size_t length = 0; length <= tail.size(); ++length) table.GetWordId(tail.substr(0, length));
}

void LoadAndQuery(const MemoryChunk& chunk, bool with_class_ids, absl::string_view tail) {
  WordIDTable table(with_class_ids);
  const auto used = table.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return;
  Require(*used % 8 == 0 && *used <= chunk.GetSize() + 7);
  Query(table, tail);
  const std::string image = Persisted(table);
  MemoryChunk copy;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                   &copy));
  WordIDTable reloaded(with_class_ids);
  const auto reused = reloaded.LoadFromMemoryChunk(copy, "");
  Require(reused.ok() && *reused == image.size());
  Require(Persisted(reloaded) == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  // The last bytes serve as words to look up (key text, in most valid inputs).
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const absl::string_view tail = bytes.substr(size > 12 ? size - 12 : 0);
  LoadAndQuery(chunk, false, tail);
  LoadAndQuery(chunk, true, tail);
  return 0;
}
