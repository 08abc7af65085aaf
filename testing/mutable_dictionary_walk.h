// Reads mutable dictionaries back in tests: every pair an exact key (or value) lookup yields,
// with its key-value payload's count.
//
//   for (const mutable_dictionary_testing::Pairing& p :
//        mutable_dictionary_testing::Walk(*dictionary, "ni")) { ... }
#ifndef TESTING_MUTABLE_DICTIONARY_WALK_H_
#define TESTING_MUTABLE_DICTIONARY_WALK_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace mutable_dictionary_testing {

// The count stored in a key-value payload's first uint32.
inline uint32_t CountOf(const ::i18n_input::engine::MemoryChunk& payload) {
  uint32_t count = 0;
  if (payload.GetSize() >= 4) std::memcpy(&count, payload.GetConstBasePointer(), 4);
  return count;
}

struct Pairing {
  std::string key;
  std::string value;
  uint32_t count;
  uint64_t entry_id;
};

// Every pair the key iterator (or value iterator) yields for an exact `query`.
inline std::vector<Pairing> Walk(const ::i18n_input::engine::hmm::DictionaryInterface& dictionary,
                                 const std::string& query, bool by_value = false) {
  using ::i18n_input::engine::hmm::DictionaryInterface;
  std::vector<Pairing> found;
  std::unique_ptr<DictionaryInterface::Iterator, ::i18n_input::engine::hmm::DictionaryObjectDeleter>
      it(by_value ? dictionary.GetValueIterator(DictionaryInterface::EXACT_MATCH)
                  : dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  if (it == nullptr || !it->Push(query)) return found;
  for (; !it->Done(); it->Next()) {
    Pairing pairing;
    ::i18n_input::engine::MemoryChunk payload;
    EXPECT_TRUE(it->GetKey(&pairing.key));
    EXPECT_TRUE(it->GetValue(&pairing.value));
    EXPECT_TRUE(it->GetKeyValuePayload(&payload));
    EXPECT_TRUE(it->GetEntryId(&pairing.entry_id));
    pairing.count = CountOf(payload);
    found.push_back(pairing);
  }
  return found;
}

// The (value, count) pairs stored under `key`.
inline std::vector<std::pair<std::string, uint32_t>> ValuesOf(
    const ::i18n_input::engine::hmm::DictionaryInterface& dictionary, const std::string& key) {
  std::vector<std::pair<std::string, uint32_t>> values;
  for (const Pairing& pairing : Walk(dictionary, key)) {
    values.emplace_back(pairing.value, pairing.count);
  }
  return values;
}

}  // namespace mutable_dictionary_testing

#endif  // TESTING_MUTABLE_DICTIONARY_WALK_H_
