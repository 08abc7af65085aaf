// KoreanTokenDictionary: the token dictionary of Korean syllable tokens. Its keys are strings of
// compatibility jamo (U+3131..U+3163): every precomposed syllable of a query is spelled out in
// jamo before the lookup, and a succinct trie (MarisaTrie) maps each jamo string to an 8-byte
// token id. Two parallel tables map a token id's low 21 bits (ascending) to the trie node of its
// key, so that an id leads back to its jamo string. Target tokens (one character typed or chosen
// directly) are not stored: their id carries the code point. Registered as the data model
// "KoreanTokenDictionary".
//
//   KoreanTokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...   // chunk must outlive it
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetIterator());
//   TokenValue token;
//   if (it->PushSource(-1, 26, "\uAC00") && it->GetTokenValue(&token)) ...
//   // the key "\u3131\u314F"; token.encoded_string is " \u3131\u314F"
//
// Encoded strings: a stored (source) token's is " " followed by its key, so a sequence of tokens
// splits on spaces; a target token's is its character. The empty token is the key "%".
//
// Flags bit 0 (kReversedKeysFlag): the trie's keys are stored reversed by characters. The
// depth-first iterator reverses the jamo query to match and un-reverses the keys it hands out; the
// breadth-first iterator hands the lattice's jamo to the trie as they come.
//
// Image: the MarisaTrie (no type-name header), a FlatVector<64> of the ids' low 21 bits and a
// FlatVector<32> of node ids, each padded to 8, then the int32 category, language and flags.
//
// Errors: loads fail with internal errors naming the section ("[KoreanTokenDictionary] ...") and
// keep what the dictionary held before; an image whose tables and trie differ in size is refused.
// Table positions come only from a bounds-checked search and node ids are checked by the trie.
// Queries answer false, null or -1 for what is not there; nothing throws.
// Thread-safety: a loaded dictionary may be queried from any number of threads, each with its own
// iterators, which must be released (Destroy) before the dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanTokenDictionary : public TokenDictionaryInterface {
 public:
  // Begins the encoded string of every stored token.
  static constexpr char kTokenSeparator[] = " ";
  // Flags bit 0: the trie's keys are stored reversed by characters.
  static constexpr int32_t kReversedKeysFlag = 1;

  // Compatibility jamo of a syllable's parts, by 1-based index (entry 0 is ""). Compound vowels
  // and compound final consonants are spelled as two jamo; doubled consonants stay one.
  static const char* const kInitialConsonants[20];
  static const char* const kVowels[22];
  static const char* const kFinalConsonants[28];

  class Iterator;
  class BFSIterator;

  // An unloaded dictionary.
  KoreanTokenDictionary();
  // A dictionary made from parts, owning the trie and both tables; loaded only when the trie and
  // both tables hold the same number of entries. `reversed`: the trie's keys are reversed.
  KoreanTokenDictionary(int32_t category, int32_t language, bool reversed, TrieInterface* trie,
                        FlatVector<64>* token_ids, FlatVector<32>* node_ids);
  ~KoreanTokenDictionary() override;
  KoreanTokenDictionary(const KoreanTokenDictionary&) = delete;
  KoreanTokenDictionary& operator=(const KoreanTokenDictionary&) = delete;

  // Reads the image at offset 0 of `chunk` (`name` is not used); returns the bytes it consumed,
  // the offset just past the flags.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "KoreanTokenDictionary"; }
  // False for a null persister, an unloaded dictionary or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // The bytes Persist writes; 0 when unloaded.
  size_t GetSerializedSizeInBytes() const override;
  // -2 when unloaded.
  int32_t GetCategory() const override;
  // 26 (UNKNOWN_LANGUAGE) when unloaded.
  int32_t GetLanguage() const override;
  // New iterators owned by the caller; null when unloaded.
  TokenDictionaryIterator* GetIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  // A target id's character; otherwise " " + the key (as stored) of the id's table entry. False
  // when a source id has no entry (the empty token's encoded string is then left empty).
  bool UpdateEncodedString(TokenValue* value) const override;
  // A target or unknown token's character; otherwise the key of its entry, as stored.
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // Replaces `texts` by the space-separated pieces of the whole of `encoded` (empty pieces
  // dropped), `languages` by as many copies of the language, and sets `*position` to the length of
  // `encoded`. Always true; `category` and the starting position are not used.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  // Always false: the iterators undo the stored reversal themselves.
  bool IsTokenStringReversed() const override { return false; }

  // Spells every syllable of `text` in compatibility jamo into `*out`. False at the first code
  // point that is no precomposed syllable (U+AC00..U+D7A3), keeping what was written before it.
  // True for "".
  static bool GetJamoFromHangul(absl::string_view text, std::string* out);
  // Sets the encoded string of `value` from `token`: " " + token for a source id, token alone
  // for a target id. Always true.
  static bool UpdateEncodedStringFromToken(absl::string_view token, TokenValue* value);
  // The key (as stored) of a stored token id.
  bool GetTokenByTokenId(uint64_t token_id, std::string* key) const;
  // The trie node id of a stored token id.
  bool GetNodeIdByTokenId(uint64_t token_id, uint32_t* node_id) const;
  // The position of the id's low 21 bits in the id table, or -1.
  int32_t GetPosByTokenId(uint64_t token_id) const;

  bool keys_reversed() const { return (flags_ & kReversedKeysFlag) != 0; }

 private:
  // The content of one image.
  struct Contents {
    int32_t category = 0;
    int32_t language = 26;
    int32_t flags = 0;
    std::unique_ptr<TrieInterface> trie;
    std::unique_ptr<FlatVector<64>> token_ids;
    std::unique_ptr<FlatVector<32>> node_ids;
  };

  // Reads and validates the image in `chunk`; `*offset` ends past the flags.
  static absl::Status InternalLoad(const MemoryChunk& chunk, Contents* contents, size_t* offset);
  bool HasConsistentSizes() const;
  void InitializeEmptyTokenId();

  bool loaded_ = false;
  int32_t category_ = 0;
  int32_t language_ = 26;
  int32_t flags_ = 0;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> node_ids_;
  uint64_t empty_token_id_ = 0;
};

// Depth-first lookup of pushed source text through the trie's exact-match key iterator, or of
// one held target character.
class KoreanTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  // Takes `trie_iterator`.
  Iterator(const KoreanTokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator);

  // Looks up `text` spelled in jamo when it is all syllables, else as typed.
  bool PushSource(int category, int language, const absl::string_view& text) override;
  // Holds `text` when it is one code point and nothing else is pushed.
  bool PushTarget(int category, int language, const absl::string_view& text) override;
  bool PushSeparator() override { return false; }
  bool Pop() override;
  int GetNumQuerySegments() const override;
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  bool Done() const override;
  void Next() override;
  void Reset() override;
  void Destroy() override { delete this; }

 private:
  bool Accepts(int category, int language) const;

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> trie_iterator_;
  const KoreanTokenDictionary* dictionary_;
  bool has_target_ = false;
  uint32_t target_code_point_ = 0;  // 0 once consumed
  int32_t target_language_ = 26;
};

// Breadth-first search along the input lattice. Source inputs go to the trie's exact-match lattice
// iterator (syllables spelled in jamo); target inputs are kept here and come first at their end
// vertex, one token each. Status ids of target entries have bit 32 set, the vertex in bits 0-15
// and the entry in bits 16-31.
class KoreanTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  // Takes `trie_iterator`.
  BFSIterator(const KoreanTokenDictionary* dictionary, TrieInterface::BFSIterator* trie_iterator);

  // Ignores inputs of another category or language, and target inputs whose vertices no status
  // id can hold.
  void Add(const TokenDictBFSIteratorInput& input) override;
  void PrepareEntries(int vertex) override;
  void ResetFrom(int vertex) override;
  bool GetStatusId(uint64_t* id) const override;
  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override;
  bool GetPathWeight(uint64_t id, float* weight) const override;
  // A target input of more than one character logs an error and answers false.
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  void Next() override;
  bool Done() const override;
  void SetPruner(BFSPrunerInterface* pruner) override;
  void Destroy() override { delete this; }

 private:
  // A target input with its own copy of the text.
  struct TargetInput {
    TokenDictBFSIteratorInput input;
    std::string text;
  };

  bool TargetsDone() const;
  // The target input a status id with bit 32 names, or null.
  const TargetInput* FindTarget(uint64_t id) const;

  std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> trie_iterator_;
  const KoreanTokenDictionary* dictionary_;
  int32_t vertex_ = -1;
  int32_t entry_ = -1;
  // Indexed by end vertex.
  std::vector<std::vector<TargetInput>> entries_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_
