// Loads arbitrary bytes as a blacklist and asks for the flags of words. Flags are one of 0, 1,
// 2, 4, 5 and 6; what loaded persists to its announced size and reloads with the same flags.
// Nothing may crash, hang or read outside the input (the bytes sit in a heap block of exactly
// their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BloomFilterBlacklist;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsValidFlag(int flags) {
  return flags == 0 || flags == 1 || flags == 2 || flags == 4 || flags == 5 || flags == 6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  BloomFilterBlacklist blacklist;
  const auto used = blacklist.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return 0;
  Require(*used <= size && *used % 8 == 0);

  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words = {"", "a", "word", "blacklisted"};
  for (size_t start = 0; start + 6 <= size && start < 48; start += 6) {
    words.emplace_back(bytes.substr(start, 6));
  }
  std::vector<int> flags;
  for (const std::string& word : words) {
    flags.push_back(blacklist.GetSensitiveFlag(word));
    Require(IsValidFlag(flags.back()));
  }

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(blacklist.Persist(&persister));
  Require(image.GetSize() == blacklist.GetSerializedSizeInBytes());
  BloomFilterBlacklist reloaded;
  const auto reused = reloaded.LoadFromMemoryChunk(image, "");
  Require(reused.ok() && *reused == image.GetSize());
  for (size_t i = 0; i < words.size(); ++i) {
    Require(reloaded.GetSensitiveFlag(words[i]) == flags[i]);
  }
  return 0;
}
