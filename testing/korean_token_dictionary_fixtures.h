// Korean token dictionaries for tests, fuzz seeds and benchmarks: built from (jamo key, token id)
// pairs, and their stored images. The image has the trie token dictionary's layout with the
// flags in place of its case-sensitive field, so the trie and tables come from
// token_dictionary_fixtures.h.
//
//   auto dictionary = korean_token_dictionary_testing::BuildKoreanTokenDictionary(
//       {{"\u3131\u314F", 0x800001}, {"%", 0x800002}}, /*category=*/0, /*language=*/26,
//       /*reversed=*/false);
//   std::string image = korean_token_dictionary_testing::KoreanImageOf(*dictionary);
#ifndef TESTING_KOREAN_TOKEN_DICTIONARY_FIXTURES_H_
#define TESTING_KOREAN_TOKEN_DICTIONARY_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "testing/token_dictionary_fixtures.h"

namespace korean_token_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::KoreanTokenDictionary;
using ::token_dictionary_testing::TokenDictionaryParts;
using ::token_dictionary_testing::TokenEntry;

// The trie and tables of `tokens`, with each key reversed by characters when `reversed`.
inline TokenDictionaryParts BuildKoreanParts(std::vector<TokenEntry> tokens, bool reversed) {
  if (reversed) {
    for (TokenEntry& token : tokens) {
      token.text = ::i18n_input::engine::string_utils::ReverseUTF8String(token.text);
    }
  }
  return ::token_dictionary_testing::BuildTokenDictionaryParts(tokens);
}

// A loaded dictionary of `tokens` (keys given unreversed), or null when the trie cannot be built.
inline std::unique_ptr<KoreanTokenDictionary> BuildKoreanTokenDictionary(
    const std::vector<TokenEntry>& tokens, int32_t category, int32_t language, bool reversed) {
  TokenDictionaryParts parts = BuildKoreanParts(tokens, reversed);
  if (parts.trie == nullptr) return nullptr;
  return std::make_unique<KoreanTokenDictionary>(
      category, language, reversed, parts.trie.release(), new FlatVector<64>(parts.indexes),
      new FlatVector<32>(parts.node_ids));
}

// The image of a dictionary made of these pieces, whether or not their sizes agree.
inline std::string RawKoreanImage(const ::i18n_input::engine::hmm::TrieInterface& trie,
                                  const std::vector<uint64_t>& indexes,
                                  const std::vector<uint32_t>& node_ids, int32_t category,
                                  int32_t language, int32_t flags) {
  return ::token_dictionary_testing::TokenDictionaryImage(trie, indexes, node_ids, category,
                                                          language, flags);
}

// The stored image of a loaded dictionary (empty when Persist fails).
inline std::string KoreanImageOf(const KoreanTokenDictionary& dictionary) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

}  // namespace korean_token_dictionary_testing

#endif  // TESTING_KOREAN_TOKEN_DICTIONARY_FIXTURES_H_
