// SimpleMappingTokenDictionary: the token dictionary of inputs that map character by character.
// Two tables pair every input code point with its token id; a whole input text becomes one token,
// which for several characters gets a fresh synthetic id and carries the characters' varints in
// its encoded string. Registered as the data model "SimpleMappingTokenDictionary".
//
//   SimpleMappingTokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...   // chunk must outlive it
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetIterator());
//   it->PushSource(-1, 26, "ab");   // one token, synthetic id, encoded "a" and "b"
//
// Encoded strings: per character the varint of (code << 1) | (bit 24 of its id). Synthetic ids:
// bit 23, the category above bit 29 and a code from 0xF0000 upward drawn from an atomic counter;
// the codes repeat after 0x110000 draws.
//
// Image: four little-endian int32 (category, language, case-sensitive flag, reversed flag), then
// at multiples of 8 a FlatVector<32> of code points and a FlatVector<64> of token ids.
//
// Errors: loads fail with internal errors naming the part ("[SimpleMappingTokenDictionary] ...")
// and keep what the dictionary held before. Tables that are empty or of unequal counts load but
// leave the dictionary uninitialised: it then answers nothing. A breadth-first target input is
// refused with an error logged.
// Thread-safety: after loading, any number of threads may query, each with its own iterators,
// which must be released before the dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SimpleMappingTokenDictionary : public TokenDictionaryInterface {
 public:
  struct MetaData {
    static size_t GetSerializedSizeInBytes() { return 16; }
    int32_t category = 0;
    int32_t language = 26;  // UNKNOWN_LANGUAGE: any language
    int32_t case_sensitive = 1;
    int32_t token_string_reversed = 1;
  };

  class Iterator;
  class BFSIterator;

  SimpleMappingTokenDictionary();
  // An initialised dictionary made from parts; it owns the tables. Its maps are not built.
  SimpleMappingTokenDictionary(const MetaData& meta, FlatVector<32>* code_points,
                               FlatVector<64>* token_ids);
  ~SimpleMappingTokenDictionary() override;
  SimpleMappingTokenDictionary(const SimpleMappingTokenDictionary&) = delete;
  SimpleMappingTokenDictionary& operator=(const SimpleMappingTokenDictionary&) = delete;

  // Reads the image at offset 0 of `chunk` (`name` is not used); returns the bytes it consumed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "SimpleMappingTokenDictionary"; }
  // False for a null persister, an uninitialised dictionary or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // The bytes Persist writes; 0 when uninitialised.
  size_t GetSerializedSizeInBytes() const override;
  // -2 when uninitialised.
  int32_t GetCategory() const override;
  // 26 (UNKNOWN_LANGUAGE) when uninitialised.
  int32_t GetLanguage() const override;
  // New iterators owned by the caller; null when uninitialised.
  TokenDictionaryIterator* GetIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  // The single varint of the id; false for a source id whose code maps no character.
  bool UpdateEncodedString(TokenValue* value) const override;
  // An unknown token's code point; a synthetic token's characters from its encoded string; else
  // the character of its code.
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // One token per varint from byte `*position` on; stops before a varint naming no character.
  // `category` is not used.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  bool IsTokenStringReversed() const override { return meta_.token_string_reversed != 0; }

  // The string of one character: `value` is a varint's value when `from_encoded`, else a token
  // id. A character flag gives its code point; otherwise the mapped character, false for none.
  bool DecodeSingleCharTokenString(uint64_t value, bool from_encoded, std::string* out) const;
  // The characters of every varint of `encoded`, joined; false (with `*out` cleared) when one is
  // cut off or names no character.
  bool GetTokenStringFromEncodedString(const std::string& encoded, std::string* out) const;

 private:
  // Builds the maps when the tables are present, non-empty and of one count.
  void Initialize();
  // The token id and encoded string of source `text` (lower-cased as configured); false when a
  // character is not mapped. Several characters, or none, draw a synthetic id.
  bool EncodeSource(absl::string_view text, bool synthetic_for_empty, uint64_t* id,
                    std::string* encoded) const;
  uint64_t NewSyntheticId() const;
  bool IsMapped(absl::string_view text) const;

  bool initialized_ = false;
  MetaData meta_;
  std::unique_ptr<FlatVector<32>> code_points_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  absl::flat_hash_map<uint32_t, uint64_t> char_map_;
  absl::node_hash_map<uint32_t, std::string> token_strings_;
  // Unsigned, so that its wrap after 2^32 draws is defined.
  mutable std::atomic<uint32_t> synthetic_counter_{0};

  friend class Iterator;
  friend class BFSIterator;
};

// Looks up the one segment pushed, as source or target text.
class SimpleMappingTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  explicit Iterator(const SimpleMappingTokenDictionary* dictionary) : dictionary_(dictionary) {}

  bool PushSource(int category, int language, const absl::string_view& text) override;
  bool PushTarget(int category, int language, const absl::string_view& text) override;
  bool PushSeparator() override { return false; }
  bool Pop() override;
  int GetNumQuerySegments() const override { return segment_pushed_; }
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  bool Done() const override { return segment_pushed_ == 0 || done_; }
  void Next() override { done_ = true; }
  void Reset() override;
  void Destroy() override { delete this; }

 private:
  const SimpleMappingTokenDictionary* dictionary_;
  uint8_t segment_pushed_ = 0;
  uint8_t is_target_ = 0;
  bool done_ = true;
  uint64_t token_id_ = 0;
  std::string encoded_;
  int32_t target_language_ = 26;
};

// Hands each added input back as one token.
class SimpleMappingTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  explicit BFSIterator(const SimpleMappingTokenDictionary* dictionary)
      : dictionary_(dictionary) {}

  void Add(const TokenDictBFSIteratorInput& input) override;
  void PrepareEntries(int vertex) override;
  void ResetFrom(int vertex) override;
  bool GetStatusId(uint64_t* id) const override;
  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override;
  bool GetPathWeight(uint64_t id, float* weight) const override;
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override;
  void Next() override;
  bool Done() const override;
  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}
  void Destroy() override { delete this; }

 private:
  struct Entry {
    int32_t start = 0;
    int32_t end = 0;
    float weight = 0;
    std::string text;
    int32_t edge_index = 0;
  };

  const Entry* Find(uint64_t id) const;

  const SimpleMappingTokenDictionary* dictionary_;
  std::vector<std::vector<Entry>> inputs_;
  int32_t vertex_ = -1;
  int32_t index_ = -1;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_
