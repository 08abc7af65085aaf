// TokenDictionaryInterface: a token dictionary of the input engine, mapping token strings (the
// input units and output characters the decoders work with) to token values and back, and token
// values to their compact encoded strings. Token dictionaries are data models: created by type
// name and loaded from a memory chunk.
//
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetIterator());
//   TokenValue token;
//   if (it && it->PushSource(category, language, "ka") && !it->Done() &&
//       it->GetTokenValue(&token)) ...              // token.encoded_string, token.id
//
// Category -1 and language 26 (UNKNOWN_LANGUAGE) passed to a query mean "any".
//
// Errors: queries answer false, null or -1 for what is not in the dictionary; nothing throws.
// Ownership: iterators belong to the caller, are released with Destroy and must not outlive
// their dictionary. Thread-safety: a loaded dictionary may be read from several threads, each
// with its own iterators.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_DICTIONARY_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace keyboard {
namespace decoder {
class LexiconInterface;
}  // namespace decoder
}  // namespace keyboard

namespace i18n_input {
namespace engine {
namespace hmm {

namespace proto {
class TokenDictionaryMetaData;
}  // namespace proto


// Options of a breadth-first walk of one token dictionary: two flags read from the dictionary's
// iterator options setting and passed on unchanged.
struct DictionaryIteratorOptions {
  // The options GetBFSIterator() uses: the first flag set, the second clear.
  static const DictionaryIteratorOptions& Defaults();

  bool trie_iterator_flag_1 = false;
  bool trie_iterator_flag_2 = false;
};

// Depth-first search of a token dictionary by pushed query segments.
class TokenDictionaryIterator {
 public:
  // Extend the query by one segment of source-side (input) or target-side (output) text of the
  // given category and language; answer whether anything still matches.
  virtual bool PushSource(int category, int language, const absl::string_view& text) = 0;
  virtual bool PushTarget(int category, int language, const absl::string_view& text) = 0;
  // Marks a segment boundary.
  virtual bool PushSeparator() = 0;
  // Removes the last segment; false when there is none.
  virtual bool Pop() = 0;
  virtual int GetNumQuerySegments() const = 0;
  // The token at the iterator; false when done.
  virtual bool GetTokenValue(TokenValue* value) const = 0;
  virtual float GetScore() const = 0;
  virtual bool Done() const = 0;
  virtual void Next() = 0;
  // Drops every segment.
  virtual void Reset() = 0;
  // Deletes the iterator.
  virtual void Destroy() = 0;
  virtual ~TokenDictionaryIterator() = default;
};

// Breadth-first search of a token dictionary along the input lattice: the caller adds the input
// edges that end at a vertex, prepares the vertex, then reads the tokens whose key ends there,
// each with the input path that spelled it.
//
//   iterator->Add(input);              // for every input edge ending at `vertex`
//   iterator->PrepareEntries(vertex);
//   for (; !iterator->Done(); iterator->Next()) {
//     uint64_t path;
//     iterator->GetStatusId(&path);
//     iterator->GetTokenValue(&token);
//     iterator->GetReversedLatticeEdgePath(path, &edges);   // last input edge first
//   }
class TokenDictionaryBFSIterator {
 public:
  // One input-lattice edge offered to the search: the trie layer's edge plus what the token
  // dictionaries need.
  struct TokenDictBFSIteratorInput : BFSIteratorInput {
    // The edge's InputType: TARGET_TOKEN_INPUT (2) asks for the token of one target character;
    // the others are searched as source text.
    int32_t type = 0;
    int32_t category = -1;  // token category wanted; -1 any
    int32_t language = 26;  // proto::Language wanted; 26 (UNKNOWN_LANGUAGE) any
  };

  virtual void Add(const TokenDictBFSIteratorInput& input) = 0;
  // Collects the tokens whose key ends at `vertex`.
  virtual void PrepareEntries(int vertex) = 0;
  // Forgets everything added at or after `vertex`.
  virtual void ResetFrom(int vertex) = 0;
  // An id of the current match's input path; false when done.
  virtual bool GetStatusId(uint64_t* id) const = 0;
  // The input edges of path `id`, last edge first.
  virtual bool GetReversedLatticeEdgePath(uint64_t id,
                                          std::vector<lib::lattice::EdgeStub>* path) const = 0;
  virtual bool GetPathRange(uint64_t id, lib::lattice::Range* range) const = 0;
  virtual bool GetPathWeight(uint64_t id, float* weight) const = 0;
  virtual bool GetTokenValue(TokenValue* value) const = 0;
  virtual float GetScore() const = 0;
  // Properties of path `id`; this version answers 0.
  virtual uint32_t GetBitwiseProperty(uint64_t id) const;
  virtual void Next() = 0;
  virtual bool Done() const = 0;
  // The pruner (not owned) asked before a path is extended; null for none.
  virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
  // Deletes the iterator.
  virtual void Destroy() = 0;
  virtual ~TokenDictionaryBFSIterator() = default;
};

// A deleter for std::unique_ptr that releases iterators through their Destroy.
struct TokenDictionaryIteratorDeleter {
  template <typename T>
  void operator()(T* iterator) const {
    if (iterator != nullptr) iterator->Destroy();
  }
};

class TokenDictionaryInterface : public DataModelInterface {
 public:
  // The registered type name.
  virtual std::string GetClassName() const = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  // The token category and language of the dictionary's tokens.
  virtual int32_t GetCategory() const = 0;
  virtual int32_t GetLanguage() const = 0;
  // A new depth-first iterator owned by the caller, or null.
  virtual TokenDictionaryIterator* GetIterator() const = 0;
  // A new breadth-first iterator with the default options; this version asks the next one with
  // DictionaryIteratorOptions::Defaults().
  virtual TokenDictionaryBFSIterator* GetBFSIterator() const;
  // A new breadth-first iterator, or null; this version answers null.
  virtual TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const;
  // Rewrites the encoded string of `value` from its token id.
  virtual bool UpdateEncodedString(TokenValue* value) const = 0;
  // Writes the token's text.
  virtual bool GetToken(const TokenValue& value, std::string* text) const = 0;
  // Decodes tokens from `encoded` starting at `*position`, appending each token's text and the
  // dictionary's language and advancing `*position`; true once the whole string is consumed.
  virtual bool GetTokenStringsFromEncodedString(int category, const std::string& encoded,
                                                int* position, std::vector<std::string>* texts,
                                                std::vector<int>* languages) const = 0;
  // Whether token strings are stored reversed; this version answers true.
  virtual bool IsTokenStringReversed() const;
  // The dictionary's meta data, or null (this version).
  virtual const proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData() const;
  // A lexicon view owned by the caller, or null (this version).
  virtual keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_TOKEN_DICTIONARY_INTERFACE_H_
