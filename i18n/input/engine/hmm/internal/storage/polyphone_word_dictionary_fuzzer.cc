// Loads arbitrary bytes as a polyphone word dictionary and, when it loads, scores the word ids
// and contexts found in the input. What loaded persists to its announced size and reloads to
// the same image. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BasePolyphoneWordDictionary;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const BasePolyphoneWordDictionary& dictionary) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(dictionary.Persist(&persister));
  Require(image.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(image.GetConstBasePointer(), image.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  BasePolyphoneWordDictionary dictionary;
  const auto used = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return 0;
  Require(*used <= size + 7);

  // Every aligned 32-bit value of the input is tried as a word id (character records hold
  // them), and the values after it as the context.
  std::vector<int32_t> values;
  for (size_t i = 0; i + 4 <= size && values.size() < 256; i += 4) {
    int32_t value;
    std::memcpy(&value, data + i, 4);
    values.push_back(value);
  }
  values.insert(values.end(), {0, 1, 2, 3});
  for (size_t i = 0; i + 3 < values.size(); ++i) {
    if (!dictionary.IsPolyphoneCharacter(values[i])) continue;
    const std::vector<int32_t> context = {values[i + 1], values[i + 2], values[i + 3]};
    std::vector<std::string> tokens = {"", "a", "abcdefgh"};
    if (4 * i + 8 <= size) tokens.emplace_back(reinterpret_cast<const char*>(data) + 4 * i + 4, 4);
    for (const std::string& token : tokens) {
      dictionary.GetGenerationScore(values[i], token, 0, -1.0f, context);
      dictionary.GetGenerationScore(values[i], token, 0, -1.0f, {1, 1, 1});
    }
  }

  const std::string image = Persisted(dictionary);
  MemoryChunk copy;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &copy));
  BasePolyphoneWordDictionary reloaded;
  const auto reused = reloaded.LoadFromMemoryChunk(copy, "");
  Require(reused.ok() && *reused == image.size());
  Require(Persisted(reloaded) == image);
  return 0;
}
