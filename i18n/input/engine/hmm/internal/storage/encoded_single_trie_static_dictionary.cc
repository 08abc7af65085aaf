/*
 * Serves a static trie dictionary whose values are stored encoded: values are decoded as they are
 * read, and value queries are encoded before they reach the trie. A load reads the trie image
 * first, then a name-headered token encoding aligned to 8 from the bytes after it; Persist and
 * GetSerializedSizeInBytes follow the same layout. Keys, payloads, entry ids and fingerprints pass
 * straight through. Iterators from the trie are wrapped: key iterators only decode values, while
 * value iterators also encode each pushed segment or added edge text. The wrappers own their inner
 * iterator but only point at the dictionary's encoding, so they must not outlive the dictionary.
 */
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"

#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The one alignment used by load, persist and size computation, so that all three agree.
constexpr size_t kAlignment = 8;

// Clears `*value` and decodes what `read` fetches into a temporary.
template <typename Read>
bool DecodeValue(const TokenEncodingInterface& encoding, Read read, std::string* value) {
  // A null output fails before anything is read.
  if (value == nullptr) return false;
  // Cleared first, so a failed read leaves the output empty.
  value->clear();
  std::string stored;
  // The stored bytes go to a temporary, since callers get only the decoded form.
  return read(&stored) && encoding.Decode(stored, value);
}

class DictionaryIteratorWrapper : public DictionaryInterface::Iterator {
 public:
  DictionaryIteratorWrapper(DictionaryInterface::Iterator* inner,
                            const TokenEncodingInterface* encoding)
      : inner_(inner), encoding_(encoding) {}

  // Key iterators push segments unchanged; only values are encoded.
  bool Push(absl::string_view segment) override { return inner_->Push(segment); }
  bool Pop() override { return inner_->Pop(); }
  int GetNumQuerySegments() const override { return inner_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  // Values come out of the trie encoded and are decoded here; the payloads and fingerprints below
  // pass through raw.
  bool GetValue(std::string* value) const override {
    return DecodeValue(
        *encoding_, [this](std::string* stored) { return inner_->GetValue(stored); }, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return inner_->GetKeyValuePayload(payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return inner_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return inner_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return inner_->GetValueFingerprint(fingerprint);
  }
  bool Done() const override { return inner_->Done(); }
  void Next() override { inner_->Next(); }
  void Reset() override { inner_->Reset(); }
  // Deletes the wrapper, and with it the inner iterator through its deleter.
  void Destroy() override { delete this; }

 protected:
  // Owned; destroyed through DictionaryObjectDeleter together with the wrapper.
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> inner_;
  const TokenEncodingInterface* encoding_;  // not owned
};

using KeyIterator = DictionaryIteratorWrapper;

class ValueIterator : public DictionaryIteratorWrapper {
 public:
  using DictionaryIteratorWrapper::DictionaryIteratorWrapper;

  // Pushes the encoded text; a text the encoding cannot encode pushes nothing.
  bool Push(absl::string_view text) override {
    std::string encoded;
    // The trie holds encoded values, so value lookups must be encoded the same way; if encoding
    // fails, nothing is pushed and the inherited Pop still matches the pushes made.
    return encoding_->Encode(text, &encoded) && inner_->Push(encoded);
  }
};

class DictionaryBFSIteratorWrapper : public DictionaryInterface::BFSIterator {
 public:
  DictionaryBFSIteratorWrapper(DictionaryInterface::BFSIterator* inner,
                               const TokenEncodingInterface* encoding)
      : inner_(inner), encoding_(encoding) {}

  // Edges of key iterators go through unchanged.
  void Add(const BFSIteratorInput& input) override { inner_->Add(input); }
  bool PrepareEntries(int position) override { return inner_->PrepareEntries(position); }
  void ResetFrom(int position) override { inner_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override { return inner_->GetStatusId(status_id); }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return inner_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return inner_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return inner_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool GetValue(std::string* value) const override {
    return DecodeValue(
        *encoding_, [this](std::string* stored) { return inner_->GetValue(stored); }, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return inner_->GetKeyValuePayload(payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return inner_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return inner_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return inner_->GetValueFingerprint(fingerprint);
  }
  bool IsKeyExactMatch() const override { return inner_->IsKeyExactMatch(); }
  void Next() override { inner_->Next(); }
  bool Done() const override { return inner_->Done(); }
  void SetPruner(BFSPrunerInterface* pruner) override { inner_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 protected:
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> inner_;
  const TokenEncodingInterface* encoding_;  // not owned
};

using BFSKeyIterator = DictionaryBFSIteratorWrapper;

class BFSValueIterator : public DictionaryBFSIteratorWrapper {
 public:
  using DictionaryBFSIteratorWrapper::DictionaryBFSIteratorWrapper;

  // Adds the edge with its text encoded; an edge whose text cannot be encoded is dropped.
  void Add(const BFSIteratorInput& input) override {
    std::string encoded;
    if (!encoding_->Encode(input.text, &encoded)) return;
    // Copied so the caller's input keeps its plain text; only the text field is replaced.
    BFSIteratorInput encoded_input = input;
    encoded_input.text = encoded;
    inner_->Add(encoded_input);
  }
};

}  // namespace

EncodedSingleTrieStaticDictionary::EncodedSingleTrieStaticDictionary() = default;
EncodedSingleTrieStaticDictionary::~EncodedSingleTrieStaticDictionary() = default;

absl::StatusOr<size_t> EncodedSingleTrieStaticDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& name) {
  // Loaded into a local first, so a failure leaves the current dictionary and encoding in place.
  auto dictionary = std::make_unique<SingleTrieStaticDictionary>();
  absl::StatusOr<size_t> consumed = dictionary->LoadFromMemoryChunk(chunk, name);
  // The trie's own error is returned unchanged.
  if (!consumed.ok()) return consumed;
  // The encoding starts where the trie image ended; the factory call moves offset past the
  // encoding's header, padding and body.
  size_t offset = *consumed;
  std::unique_ptr<TokenEncodingInterface> encoding(
      storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface, TokenEncodingFactory>(
          chunk, kAlignment, &offset));
  // A null encoding fails the load, and neither member is touched.
  if (encoding == nullptr) {
    return absl::InternalError(
        "[EncodedSingleTrieStaticDictionary] Unable to create value encoding.");
  }
  // The members are replaced only after both parts have loaded.
  dictionary_ = std::move(dictionary);
  encoding_ = std::move(encoding);
  // Total bytes used: the trie image plus the aligned encoding.
  return offset;
}

void EncodedSingleTrieStaticDictionary::LoadFromDictionaryAndEncoding(
    const SingleTrieStaticDictionary* dictionary, const TokenEncodingInterface* encoding) {
  // Adopts both pointers, so the caller must not delete them; any parts held before are released.
  dictionary_.reset(dictionary);
  encoding_.reset(encoding);
}

bool EncodedSingleTrieStaticDictionary::Persist(StoragePersisterInterface* persister) const {
  // Writes the trie and then the encoding, in the order the loader reads them; if the trie fails,
  // the encoding is not written.
  return dictionary_->Persist(persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*encoding_, persister);
}

size_t EncodedSingleTrieStaticDictionary::GetSerializedSizeInBytes() const {
  const std::string name = encoding_->GetClassName();
  // The header is 4 bytes plus the class name; e.g. a 10-character name gives 14 bytes, padded to
  // 16.
  const size_t header = 4 + name.size();
  const size_t encoding = encoding_->GetSerializedSizeInBytes();
  // Must match what Persist writes: the trie size, then the padded header and the padded encoding
  // body.
  return dictionary_->GetSerializedSizeInBytes() + header +
         buffer_utils::PaddingSize(header, kAlignment) + encoding +
         buffer_utils::PaddingSize(encoding, kAlignment);
}

size_t EncodedSingleTrieStaticDictionary::Size() const { return dictionary_->Size(); }

int32_t EncodedSingleTrieStaticDictionary::GetSupportedTokenCategory() const {
  return dictionary_->GetSupportedTokenCategory();
}

bool EncodedSingleTrieStaticDictionary::ValuesAreFullWords() const {
  return dictionary_->ValuesAreFullWords();
}

DictionaryInterface::Iterator* EncodedSingleTrieStaticDictionary::GetKeyIterator(
    LookupType type) const {
  Iterator* inner = dictionary_->GetKeyIterator(type);
  // A null inner iterator gives null; otherwise the wrapper takes ownership of it.
  return inner == nullptr ? nullptr : new KeyIterator(inner, encoding_.get());
}

DictionaryInterface::Iterator* EncodedSingleTrieStaticDictionary::GetValueIterator(
    LookupType type) const {
  Iterator* inner = dictionary_->GetValueIterator(type);
  // The value iterator encodes pushed text, so lookups match the encoded values held in the trie.
  return inner == nullptr ? nullptr : new ValueIterator(inner, encoding_.get());
}

DictionaryInterface::BFSIterator* EncodedSingleTrieStaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  BFSIterator* inner = dictionary_->GetBFSKeyIterator(options);
  return inner == nullptr ? nullptr : new BFSKeyIterator(inner, encoding_.get());
}

DictionaryInterface::BFSIterator* EncodedSingleTrieStaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  BFSIterator* inner = dictionary_->GetBFSValueIterator(options);
  // Edges added to this iterator have their text encoded, for the same reason as for the value
  // iterator.
  return inner == nullptr ? nullptr : new BFSValueIterator(inner, encoding_.get());
}

bool EncodedSingleTrieStaticDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  return dictionary_->GetKey(entry_id, key);
}

bool EncodedSingleTrieStaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  // Decodes the value stored for entry_id; key lookups by id need no decoding.
  return DecodeValue(
      *encoding_,
      [this, entry_id](std::string* stored) { return dictionary_->GetValue(entry_id, stored); },
      value);
}

bool EncodedSingleTrieStaticDictionary::GetKeyValuePayload(uint64_t entry_id,
                                                           MemoryChunk* payload) const {
  // Payloads are returned as stored, still encoded.
  return dictionary_->GetKeyValuePayload(entry_id, payload);
}

bool EncodedSingleTrieStaticDictionary::GetValuePayload(uint64_t entry_id,
                                                        MemoryChunk* payload) const {
  return dictionary_->GetValuePayload(entry_id, payload);
}

bool EncodedSingleTrieStaticDictionary::GetValueFingerprint(uint64_t entry_id,
                                                            uint16_t* fingerprint) const {
  return dictionary_->GetValueFingerprint(entry_id, fingerprint);
}

DictionaryInterface::Editor* EncodedSingleTrieStaticDictionary::Edit() const {
  // The editor comes from the trie itself and does not go through the encoding.
  return dictionary_->Edit();
}

// Registered so the data-model factory can build it from its type name.
REGISTER_DATA_MODEL("EncodedSingleTrieStaticDictionary", EncodedSingleTrieStaticDictionary,
                    "EncodedSingleTrieStaticDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
