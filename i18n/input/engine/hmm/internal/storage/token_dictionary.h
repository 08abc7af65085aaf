// TokenDictionary: the trie token dictionary of the HMM input method. Token strings are the keys
// of a succinct trie (MarisaTrie) whose value for each key is the 8-byte token id; two parallel
// bit-packed tables map a token's 21-bit index (sorted ascending) to the trie node holding its
// string. Registered as the data model "TokenDictionary" with the alias "TrieTokenDictionary".
//
//   TokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...   // chunk must outlive it
//   TokenValue token;
//   token.id = id;
//   dictionary.UpdateEncodedString(&token);   // varint of (index << 1) | bit 24
//   dictionary.GetToken(token, &text);         // the token's string
//
// Image: the MarisaTrie (no type-name header), a FlatVector<64> of token indexes and a
// FlatVector<32> of node ids, each padded to 8, then the i32 category, language id and
// case-sensitive flag (0: source texts are ASCII lower-cased before lookup).
//
// The empty token is the key "%" (kEmptyToken); its encoded string is empty.
//
// Errors: loads fail with internal errors naming the section ("[TokenDictionary] ..."); a failed
// load keeps what the dictionary held before. The image is outside data: table positions come
// only from a bounds-checked search, node ids are checked by the trie, and a trie value shorter
// than 8 bytes reads as no token. Queries answer false or -1 for what is not there; nothing
// throws. Thread-safety: a loaded dictionary may be queried from any number of threads, each with
// its own iterators, which must be destroyed before the dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_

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

class TokenDictionary : public TokenDictionaryInterface {
 public:
  // The key of the empty token.
  static constexpr char kEmptyTokenChar = '%';
  static constexpr absl::string_view kEmptyToken = "%";

  class Iterator;

  // An unloaded dictionary.
  TokenDictionary();
  // A dictionary made from parts, owning all three; loaded only when both tables and the trie
  // hold the same number of entries.
  TokenDictionary(int category, bool case_sensitive, int language, TrieInterface* trie,
                  FlatVector<64>* token_ids, FlatVector<32>* token_node_ids);
  ~TokenDictionary() override;
  TokenDictionary(const TokenDictionary&) = delete;
  TokenDictionary& operator=(const TokenDictionary&) = delete;

  // Reads the image at offset 0 of `chunk` (`name` is not used). Returns the offset just past
  // the case-sensitive field.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "TrieTokenDictionary"; }
  // False for a null persister or an unloaded dictionary.
  bool Persist(StoragePersisterInterface* persister) const override;
  // 0 when unloaded.
  size_t GetSerializedSizeInBytes() const override;
  // -2 when unloaded.
  int32_t GetCategory() const override;
  // 26 (UNKNOWN_LANGUAGE) when unloaded.
  int32_t GetLanguage() const override;
  // An exact-match iterator over the token strings; null when unloaded.
  TokenDictionaryIterator* GetIterator() const override;
  // Always true.
  bool UpdateEncodedString(TokenValue* token) const override;
  // A character token (bit 24 or 28) is its code point's character; another token is its key.
  bool GetToken(const TokenValue& token, std::string* text) const override;
  // `category` is not used; the dictionary's own category makes the ids.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* pos,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;

  // The trie node id of a dictionary token.
  bool GetNodeIdByTokenId(uint64_t token_id, uint32_t* node_id) const;
  // The token's position in the tables, or -1.
  int32_t GetPosByTokenId(uint64_t token_id) const;

 private:
  bool HasConsistentSizes() const;
  void InitializeEmptyTokenId();

  bool loaded_ = false;
  int32_t category_ = 0;
  int32_t case_sensitive_ = 1;
  int32_t language_ = 26;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> token_node_ids_;
  uint64_t empty_token_id_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_
