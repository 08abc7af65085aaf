// Loads arbitrary bytes as a static dictionary image and, when they load, runs the depth-first
// and breadth-first key and value iterators over the input's tail, answers entry-id queries for
// what they report and for made-up ids, and persists the dictionary. Nothing may crash or read
// outside the input (the bytes sit in a heap block of exactly their size); what loads persists
// to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "i18n/input/engine/hmm/internal/storage/dictionary_fuzz_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/word_dictionary_fuzz_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fuzzing = ::i18n_input::engine::hmm::word_dictionary_fuzzing;
  using ::i18n_input::engine::hmm::DictionaryInterface;
  ::i18n_input::engine::MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  ::i18n_input::engine::hmm::StaticDictionary dictionary;
  if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) {
    ::i18n_input::engine::hmm::fuzz_helpers::Require(
        dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH) == nullptr);
    return 0;
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string tail = bytes.substr(size > 6 ? size - 6 : 0);
  fuzzing::ExerciseStaticDictionary(dictionary, tail, fuzzing::StaticExerciseOptions());
  fuzzing::CheckPersistsAndReloads(dictionary);
  return 0;
}
