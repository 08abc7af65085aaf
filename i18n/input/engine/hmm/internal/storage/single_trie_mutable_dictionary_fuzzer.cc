// Loads arbitrary bytes as a single-trie mutable dictionary image, in the current form and (by
// the first byte) in the legacy form, and, for what loads, runs the key, value, breadth-first and
// merged iterators, entry-id and string queries, and one add and one remove under a payload
// encoder. Nothing may crash or read outside the input; what loads persists to its own size and
// loads again.
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "testing/word_dictionary_fuzz_helpers.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::PayloadEncoderInterface;

// Reads the count from the low 27 bits of a payload's first uint32.
class CountEncoder : public PayloadEncoderInterface {
 public:
  bool WriteToPayload(int, bool, bool, bool, uint16_t, int, MemoryChunk*) const override {
    return false;
  }
  bool FromPayload(const MemoryChunk& payload, int* count, bool*, bool*, bool*, uint16_t*,
                   int*) const override {
    if (payload.GetSize() < 4) return false;
    uint32_t word;
    std::memcpy(&word, payload.GetConstBasePointer(), 4);
    if (count != nullptr) *count = static_cast<int>(word & 0x7FFFFFF);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fuzzing = ::i18n_input::engine::hmm::word_dictionary_fuzzing;
  static const CountEncoder encoder;
  fuzzing::MutableExerciseOptions options;
  // A plain breadth-first search and the merged one, which ranks by a score function.
  options.searches.resize(2);
  options.searches[1].score_function = [](const MemoryChunk& payload, const MemoryChunk&) {
    return static_cast<float>(payload.GetSize());
  };
  options.encoder = &encoder;
  return fuzzing::RunMutableDictionaryInput<
      ::i18n_input::engine::hmm::SingleTrieMutableDictionary>(data, size, options);
}
