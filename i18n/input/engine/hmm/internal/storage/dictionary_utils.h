// Helpers shared by the word dictionaries: depth-first trie iterators by dictionary lookup type,
// and the dictionary property record kept in a dictionary's property payload.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_

#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/hmm_internal.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace dictionary_utils {

// The trie's key iterator for exact, prefix or wildcard match (owned by the caller); null for
// another type.
TrieInterface::Iterator* GetTrieIterator(const TrieInterface* trie,
                                         DictionaryInterface::LookupType type);

// Parses the whole chunk as the property record.
bool ParseDictionaryPropertyFromMemoryChunk(const MemoryChunk& chunk,
                                            internal::proto::DictionaryPropertyProto* property);

// Makes `*chunk` the serialized record. On failure zero-fills the chunk and answers false.
bool SerializeDictionaryPropertyToMemoryChunk(
    const internal::proto::DictionaryPropertyProto& property, MemoryChunk* chunk);

}  // namespace dictionary_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_
