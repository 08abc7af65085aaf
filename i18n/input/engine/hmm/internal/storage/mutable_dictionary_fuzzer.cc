// Loads arbitrary bytes as a mutable dictionary image, in the current form and (by the first
// byte) in the legacy form, and, for what loads, runs the key, value and breadth-first
// iterators, entry-id and string queries, the lexicon view and one add and one remove. Nothing
// may crash or read outside the input; what loads persists to its own size and loads again.
#include <stddef.h>
#include <stdint.h>

#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "testing/word_dictionary_fuzz_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fuzzing = ::i18n_input::engine::hmm::word_dictionary_fuzzing;
  fuzzing::MutableExerciseOptions options;
  options.lexicon_nodes = 64;
  return fuzzing::RunMutableDictionaryInput<::i18n_input::engine::hmm::MutableDictionary>(
      data, size, options);
}
