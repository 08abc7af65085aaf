// ForwardTokenDictionary: the token dictionary whose succinct trie holds source keys in reading
// order, each key naming a run of token positions, with a quantised score per position, a choice
// of three encodings for token strings (varint, UTF-8 of the code, or a custom token encoding)
// and optional per-node prefix scores for its lexicon view. Registered as the data model
// "ForwardTokenDictionary".
//
//   ForwardTokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...   // chunk must outlive it
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetIterator());
//   it->PushSource(-1, 26, "b");        // segments are pushed last first ...
//   it->PushSource(-1, 26, "a");
//   it->PushSeparator();                // ... and searched as "ab" when the token ends
//   for (; !it->Done(); it->Next()) it->GetTokenValue(&token);
//
// Positions: a key's trie value is empty (one token, at the position equal to its node id) or a
// u32 whose low 16 bits are the first position and high 16 bits the end position of its tokens.
// The position tables give each token's id, score level and full source-key length; a key shorter
// than its token's source key matches it as a prefix. Iterators rank the matches of one query and
// yield at most max_num_tokens of them: higher score first, then lower position.
//
// Image, every part starting at a multiple of 8: the MarisaTrie image; u32 length and the
// serialized ForwardTokenDictionaryMetaData; five FlatVectors (token ids, score levels, source-key
// lengths, ascending token codes, node ids of those codes); for a CUSTOM encoding its type name
// (u32 length) and its own image; the prefix scores (u64 length, one level per traversable node).
//
// Errors: loads fail with internal errors naming the part ("[ForwardTokenDictionary] ...") and
// keep what the dictionary held before. The image is outside data: a custom encoding whose name is
// not registered is refused; the id, score (with token scores) and source-length tables must have
// one count, the code and node-id tables another; positions and node ids read from the trie are
// checked before use and an entry naming none is skipped. Iterators are refused (null, with an
// error logged) on a dictionary whose trie holds encoded tokens; only the lexicon view serves it.
// Thread-safety: a loaded dictionary may be queried from any number of threads, each with its own
// iterators and lexicon views, which must be released before the dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class ForwardTokenDictionary : public TokenDictionaryInterface {
 public:
  // Match scores added with score_by_match_type: ln 0.9 for a key as long as the token's source
  // key, ln 0.1 for a shorter one; 0 without it.
  static constexpr float kFullMatchGenerationLogProb = -0.105360515f;
  static constexpr float kPrefixMatchGenerationLogProb = -2.3025851f;
  static constexpr float kDefaultGenerationLogProb = 0.0f;

  template <typename TrieIterator>
  class IteratorBase;
  class DFSIterator;
  class BFSIterator;
  class TraversableLexiconImpl;

  // An unloaded dictionary yielding at most 128 tokens per query.
  ForwardTokenDictionary();
  // A dictionary made from parts, owning all but the prefix-score chunk, which it shares. Loaded
  // when the parts agree as a loaded image's must (non-null tables of matching counts, and an
  // encoding when `meta` says CUSTOM).
  ForwardTokenDictionary(const proto::ForwardTokenDictionaryMetaData& meta, TrieInterface* trie,
                         FlatVector<64>* token_ids, FlatVector<32>* token_scores,
                         FlatVector<32>* token_meta, FlatVector<32>* token_codes,
                         FlatVector<32>* token_node_ids, const MemoryChunk& prefix_scores,
                         TokenEncodingInterface* custom_encoding);
  ~ForwardTokenDictionary() override;
  ForwardTokenDictionary(const ForwardTokenDictionary&) = delete;
  ForwardTokenDictionary& operator=(const ForwardTokenDictionary&) = delete;

  // Reads the image at offset 0 of `chunk` (`name` is not used); returns the offset just past the
  // prefix scores.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "ForwardTokenDictionary"; }
  // False for a null persister, an unloaded dictionary or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // The bytes Persist writes; 0 when unloaded.
  size_t GetSerializedSizeInBytes() const override;
  // -2 when unloaded.
  int32_t GetCategory() const override;
  // 26 (UNKNOWN_LANGUAGE) when unloaded.
  int32_t GetLanguage() const override;
  // A depth-first iterator; null when unloaded or for an encoded token trie.
  TokenDictionaryIterator* GetIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  // A breadth-first iterator whose trie search takes `options`' two flags; null when unloaded or
  // for an encoded token trie.
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override;
  // Empty for the empty token; otherwise by the meta's encoding. With UTF8 and an escape byte,
  // that byte becomes 0xFF in the strings of tokens without bit 24.
  bool UpdateEncodedString(TokenValue* token) const override;
  // A character token (bit 24 or 28) is its code point's character; another token is the trie
  // key of its code's node.
  bool GetToken(const TokenValue& token, std::string* text) const override;
  // Decodes by the meta's encoding; `category` is not used. With UTF8 and an escape byte, 0xFF
  // (never part of valid UTF-8) reads as the escape byte.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* pos,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  bool IsTokenStringReversed() const override { return false; }
  // A lexicon view walking the trie character by character (owned by the caller); null when
  // unloaded or when the trie has no root. `config` is not used.
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

  // The most tokens an iterator made afterwards yields for one query.
  void SetMaxNumTokens(int8_t max_num_tokens) { max_num_tokens_ = max_num_tokens; }

  // The trie key of the token with code `code` (low 21 bits of its id).
  bool GetSourceTokenFromTokenCode(uint32_t code, std::string* text) const;
  // The index of `code` in the ascending code table, or -1.
  int32_t GetPosByTokenCode(uint32_t code) const;
  // The trie node id of the token with code `code`.
  bool GetNodeIdByTokenCode(uint32_t code, uint32_t* node_id) const;
  // Whether a query of `category` and `language` may match; -1 and 26 match anything.
  bool IsCompatible(int category, int language) const;

 private:
  // One matched token position of a query, as the iterators rank them.
  struct SortEntry {
    uint16_t position;
    int16_t key_length;
    float score;
    uint32_t status;
  };

  // What an image holds, read part by part before any of it replaces the dictionary's.
  struct ImageParts {
    proto::ForwardTokenDictionaryMetaData meta;
    std::unique_ptr<TrieInterface> trie;
    std::unique_ptr<FlatVector<64>> token_ids;
    std::unique_ptr<FlatVector<32>> token_scores;
    std::unique_ptr<FlatVector<32>> token_meta;
    std::unique_ptr<FlatVector<32>> token_codes;
    std::unique_ptr<FlatVector<32>> token_node_ids;
    std::unique_ptr<TokenEncodingInterface> custom_encoding;
    MemoryChunk prefix_scores;
  };

  // The five tables at `*offset`, which moves past them.
  static absl::Status ReadTables(const MemoryChunk& chunk, size_t* offset, ImageParts* parts);
  // The custom encoding's type name and image at `*offset`, which moves past them.
  static absl::Status ReadCustomEncoding(const MemoryChunk& chunk, size_t* offset,
                                         ImageParts* parts);
  bool PartsAgree() const;
  void InitializeEmptyTokenId();
  // The positions [*first, *end) of the key at `node_id` whose trie value is `value`; false when
  // they do not lie within the tables.
  bool GetPosRange(uint32_t node_id, const MemoryChunk& value, uint32_t* first,
                   uint32_t* end) const;
  float TokenScore(uint32_t position) const;
  float MatchScore(int key_length, uint32_t position) const;
  // Fills `value` from the entry's position; false (after encoding) like UpdateEncodedString.
  bool GetEntryTokenValue(const SortEntry& entry, TokenValue* value) const;
  // The character token of a one-character target `text`; false with an error logged otherwise.
  bool GetTargetTokenValue(absl::string_view text, int category, int language,
                           TokenValue* value) const;
  bool DecodeVarintTokens(const std::string& encoded, int* pos, std::vector<std::string>* texts,
                          std::vector<int>* languages) const;
  bool DecodeUtf8Tokens(const std::string& encoded, int* pos, std::vector<std::string>* texts,
                        std::vector<int>* languages) const;
  bool DecodeCustomTokens(const std::string& encoded, int* pos, std::vector<std::string>* texts,
                          std::vector<int>* languages) const;

  bool loaded_ = false;
  int32_t max_num_tokens_ = 128;
  proto::ForwardTokenDictionaryMetaData meta_;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> token_scores_;
  std::unique_ptr<FlatVector<32>> token_meta_;
  std::unique_ptr<FlatVector<32>> token_codes_;
  std::unique_ptr<FlatVector<32>> token_node_ids_;
  MemoryChunk prefix_scores_;
  std::unique_ptr<TokenEncodingInterface> custom_encoding_;
  uint64_t empty_token_id_ = 0;
  Quantizer quantizer_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_
