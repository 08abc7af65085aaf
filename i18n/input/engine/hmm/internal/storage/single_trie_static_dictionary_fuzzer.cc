// Loads arbitrary bytes as a single-trie static dictionary image and as an encoded one and, for
// what loads, runs the depth-first and breadth-first key and value iterators and the lexicon
// view over the input's tail, answers entry-id queries and persists the dictionary. Nothing may
// crash or read outside the input (the bytes sit in a heap block of exactly their size); what
// loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/word_dictionary_fuzz_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fuzzing = ::i18n_input::engine::hmm::word_dictionary_fuzzing;
  ::i18n_input::engine::MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string tail = bytes.substr(size > 6 ? size - 6 : 0);
  // The odd edges are capped and one capped result is allowed; the lexicon view is walked.
  fuzzing::StaticExerciseOptions options;
  options.min_prefix_length = 1;
  options.mark_capped_edges = true;
  options.max_capped_results = 1;
  options.lexicon_nodes = 256;
  ::i18n_input::engine::hmm::SingleTrieStaticDictionary dictionary;
  if (dictionary.LoadFromMemoryChunk(chunk, "").ok()) {
    fuzzing::ExerciseStaticDictionary(dictionary, tail, options);
    fuzzing::CheckPersistsAndReloads(dictionary);
  }
  ::i18n_input::engine::hmm::EncodedSingleTrieStaticDictionary encoded;
  if (encoded.LoadFromMemoryChunk(chunk, "").ok()) {
    fuzzing::ExerciseStaticDictionary(encoded, tail, options);
    fuzzing::CheckPersistsAndReloads(encoded);
  }
  return 0;
}
