// Helpers shared by the dictionary fuzz targets: reading every field of an entry, by id or at an
// iterator's position, and walking an iterator over short prefixes of the fuzz input's tail.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_FUZZ_HELPERS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_FUZZ_HELPERS_H_

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace fuzz_helpers {

// Stops the fuzz run when an invariant does not hold.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Reads the key, value, both payloads and the value fingerprint of `entry_id`.
inline void QueryEntryFields(const DictionaryInterface& dictionary, uint64_t entry_id) {
  std::string text;
  MemoryChunk payload;
  uint16_t fingerprint = 0;
  dictionary.GetKey(entry_id, &text);
  dictionary.GetValue(entry_id, &text);
  dictionary.GetKeyValuePayload(entry_id, &payload);
  dictionary.GetValuePayload(entry_id, &payload);
  dictionary.GetValueFingerprint(entry_id, &fingerprint);
}

// Reads the same fields at the iterator's current position; true with `*entry_id` set when the
// position has an entry id.
template <typename Iterator>
bool ReadIteratorFields(const Iterator& it, uint64_t* entry_id) {
  std::string text;
  MemoryChunk payload;
  uint16_t fingerprint = 0;
  it.GetKey(&text);
  it.GetValue(&text);
  it.GetKeyValuePayload(&payload);
  it.GetValuePayload(&payload);
  it.GetValueFingerprint(&fingerprint);
  return it.GetEntryId(entry_id);
}

// Takes ownership of `raw` and, for each prefix of `tail` from `min_length` up to 3 bytes (the
// empty prefix pushes nothing), resets it, pushes the prefix and calls `visit(*it)` for up to 64
// positions.
template <typename Visit>
void WalkPrefixes(DictionaryInterface::Iterator* raw, const std::string& tail, size_t min_length,
                  Visit visit) {
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(raw);
  if (it == nullptr) return;
  for (size_t length = min_length; length <= tail.size() && length <= 3; ++length) {
    it->Reset();
    if (length > 0 && !it->Push(tail.substr(0, length))) continue;
    for (int n = 0; n < 64 && !it->Done(); ++n, it->Next()) visit(*it);
  }
}

// Takes ownership of `raw` (null does nothing), adds one edge over the first two bytes of `tail`
// (an empty tail adds nothing) and calls `visit(*it)` for up to 64 found entries.
template <typename Visit>
void SearchTailOnce(DictionaryInterface::BFSIterator* raw, const std::string& tail, Visit visit) {
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(raw);
  if (it == nullptr || tail.empty()) return;
  // The input holds a view: the text it points into must outlive the search.
  const std::string text = tail.substr(0, 2);
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.text = text;
  edge.can_start = edge.can_continue = edge.continuable = true;
  it->Add(edge);
  it->PrepareEntries(1);
  for (int n = 0; n < 64 && !it->Done(); ++n, it->Next()) visit(*it);
}

}  // namespace fuzz_helpers
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_FUZZ_HELPERS_H_
