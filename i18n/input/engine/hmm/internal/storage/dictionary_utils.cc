/*
 * Translates the dictionary's lookup types into the trie's key-iterator modes, and moves the
 * dictionary property record between a protobuf message and a memory chunk that holds its
 * serialized bytes.
 */
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"

#include <climits>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace dictionary_utils {

TrieInterface::Iterator* GetTrieIterator(const TrieInterface* trie,
                                         DictionaryInterface::LookupType type) {
  if (trie == nullptr) return nullptr;
  switch (type) {
    case DictionaryInterface::EXACT_MATCH:
      return trie->GetKeyIterator(TrieInterface::EXACT_MATCH);
    case DictionaryInterface::PREFIX_MATCH:
      return trie->GetKeyIterator(TrieInterface::PREFIX_MATCH);
    case DictionaryInterface::WILDCARD_MATCH:
      return trie->GetKeyIterator(TrieInterface::WILDCARD_MATCH);
  }
  // Reached only for a type value outside the three handled cases.
  return nullptr;
}

bool ParseDictionaryPropertyFromMemoryChunk(const MemoryChunk& chunk,
                                            internal::proto::DictionaryPropertyProto* property) {
  // ParseFromArray takes an int length, so a chunk larger than INT_MAX is refused before the cast.
  if (property == nullptr || chunk.GetSize() > INT_MAX) return false;
  return property->ParseFromArray(chunk.GetConstBasePointer(), static_cast<int>(chunk.GetSize()));
}

bool SerializeDictionaryPropertyToMemoryChunk(
    const internal::proto::DictionaryPropertyProto& property, MemoryChunk* chunk) {
  if (chunk == nullptr) return false;
  const size_t size = property.ByteSizeLong();
  // An empty record writes nothing, so when size is 0 serialization is skipped and only the resize
  // must succeed.
  if (size <= INT_MAX && chunk->Resize(size) &&
      (size == 0 || property.SerializeToArray(chunk->GetBasePointer(), static_cast<int>(size)))) {
    return true;
  }
  chunk->SetZeroMemory();
  return false;
}

}  // namespace dictionary_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
