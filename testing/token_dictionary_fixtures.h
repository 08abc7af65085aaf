// Token dictionaries for tests, fuzz seeds and benchmarks: a TokenDictionary built from a list of
// (token string, token id) pairs, and its stored image.
//
//   std::unique_ptr<TokenDictionary> dictionary =
//       token_dictionary_testing::BuildTokenDictionary({{"a", 1}, {"%", 2}}, /*category=*/0,
//                                                      /*language=*/35, /*case_sensitive=*/true);
//   std::string image = token_dictionary_testing::ImageOf(*dictionary);
#ifndef TESTING_TOKEN_DICTIONARY_FIXTURES_H_
#define TESTING_TOKEN_DICTIONARY_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace token_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::TokenDictionary;
using ::i18n_input::engine::hmm::TrieBuilderInterface;

struct TokenEntry {
  std::string text;
  uint64_t id;
};

// The parts of a token dictionary: a succinct trie mapping each text to its id (8 bytes), and
// tables mapping each id's 21-bit index (ascending) to the text's node id. Null trie when it
// cannot be built (no entries).
struct TokenDictionaryParts {
  std::unique_ptr<::i18n_input::engine::hmm::TrieInterface> trie;
  std::vector<uint64_t> indexes;
  std::vector<uint32_t> node_ids;
};

inline TokenDictionaryParts BuildTokenDictionaryParts(const std::vector<TokenEntry>& tokens) {
  TokenDictionaryParts parts;
  std::vector<TrieBuilderInterface::Entry> entries(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    entries[i].key = tokens[i].text;
    entries[i].values.push_back(
        ::i18n_input::engine::memory_chunk_utils::ToMemoryChunk(tokens[i].id));
  }
  ::i18n_input::engine::hmm::MarisaTrieBuilder builder;
  parts.trie.reset(builder.Build(TrieBuilderInterface::Options(), &entries));
  std::vector<std::pair<uint64_t, uint32_t>> rows;
  for (size_t i = 0; i < tokens.size(); ++i) {
    rows.emplace_back(tokens[i].id & 0x1FFFFF, entries[i].node_id);
  }
  std::sort(rows.begin(), rows.end());
  for (const auto& row : rows) {
    parts.indexes.push_back(row.first);
    parts.node_ids.push_back(row.second);
  }
  return parts;
}

// A loaded dictionary of `tokens`, or null when the trie cannot be built.
inline std::unique_ptr<TokenDictionary> BuildTokenDictionary(const std::vector<TokenEntry>& tokens,
                                                             int category, int language,
                                                             bool case_sensitive) {
  TokenDictionaryParts parts = BuildTokenDictionaryParts(tokens);
  if (parts.trie == nullptr) return nullptr;
  return std::make_unique<TokenDictionary>(category, case_sensitive, language, parts.trie.release(),
                                           new FlatVector<64>(parts.indexes),
                                           new FlatVector<32>(parts.node_ids));
}

// The image of a dictionary made of these pieces, whether or not their sizes agree: the trie and
// the two tables each padded to 8, then the three int32 fields.
inline std::string TokenDictionaryImage(const ::i18n_input::engine::hmm::TrieInterface& trie,
                                        const std::vector<uint64_t>& indexes,
                                        const std::vector<uint32_t>& node_ids, int32_t category,
                                        int32_t language, int32_t case_sensitive) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  if (!storage_utils::PersistModelAligned(trie, 8, &persister) ||
      !storage_utils::PersistModelAligned(FlatVector<64>(indexes), 8, &persister) ||
      !storage_utils::PersistModelAligned(FlatVector<32>(node_ids), 8, &persister) ||
      !persister.Append(&category, 4) || !persister.Append(&language, 4) ||
      !persister.Append(&case_sensitive, 4)) {
    return std::string();
  }
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// The stored image of a loaded dictionary (empty when Persist fails).
inline std::string ImageOf(const TokenDictionary& dictionary) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A chunk holding a copy of `bytes`.
inline MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

}  // namespace token_dictionary_testing

#endif  // TESTING_TOKEN_DICTIONARY_FIXTURES_H_
