// EncodedSingleTrieStaticDictionary: a single-trie static dictionary whose value strings are
// stored token-encoded (token_encoding_interface.h). Values leaving the dictionary, directly or
// through an iterator, are decoded; value texts coming in as queries are encoded first.
// Everything else (keys, payloads, fingerprints, entry ids, sizes) is the inner dictionary's.
// Registered as the data model "EncodedSingleTrieStaticDictionary".
//
// Image: a single-trie static dictionary image, then the value encoding behind its type-name
// header, both padded to 8.
//
// Errors: the inner dictionary's load errors pass through; a missing or unregistered encoding is
// "[EncodedSingleTrieStaticDictionary] Unable to create value encoding."; a failed load keeps the
// previous contents. A value the encoding cannot decode reads as absent; a query text it cannot
// encode matches nothing (Push answers false, a breadth-first edge is dropped). Queries need a
// loaded dictionary. Thread-safety: as the inner dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class EncodedSingleTrieStaticDictionary : public DictionaryInterface {
 public:
  EncodedSingleTrieStaticDictionary();
  ~EncodedSingleTrieStaticDictionary() override;
  EncodedSingleTrieStaticDictionary(const EncodedSingleTrieStaticDictionary&) = delete;
  EncodedSingleTrieStaticDictionary& operator=(const EncodedSingleTrieStaticDictionary&) = delete;

  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  // Takes both, replacing what the dictionary held.
  void LoadFromDictionaryAndEncoding(const SingleTrieStaticDictionary* dictionary,
                                     const TokenEncodingInterface* encoding);
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  using DictionaryInterface::GetSerializedSizeInBytes;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  bool ValuesAreFullWords() const override;
  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  // Clears `*value`, then decodes the stored value.
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  Editor* Edit() const override;

 private:
  std::unique_ptr<const SingleTrieStaticDictionary> dictionary_;
  std::unique_ptr<const TokenEncodingInterface> encoding_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_
