// Forward token dictionaries for tests, fuzz seeds and benchmarks, built from (key, tokens) rows
// through the dictionary's constructor from parts, and their stored images.
//
//   ForwardRows rows = {{"ka", {{0x3042}}}, {"k", {{0x3042, /*score_level=*/3, /*source=*/2}}}};
//   std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(rows, meta);
//   std::string image = ImageOf(*dictionary);
//
// Each row's tokens take the next positions of the tables, and the key's trie value names that
// run (low 16 bits first position, high 16 bits end). With `single_token_values` every row must
// hold one token and distinct keys: the trie then stores no values and each token sits at the
// position of its key's node id. The code table lists each token whose source length equals its
// row's key length, with that key's node id.
#ifndef TESTING_FORWARD_TOKEN_DICTIONARY_FIXTURES_H_
#define TESTING_FORWARD_TOKEN_DICTIONARY_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace forward_token_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::ForwardTokenDictionary;
using ::i18n_input::engine::hmm::TokenEncodingInterface;
using ::i18n_input::engine::hmm::TrieBuilderInterface;
using ForwardMeta = ::i18n_input::engine::hmm::proto::ForwardTokenDictionaryMetaData;

struct ForwardToken {
  uint64_t id = 0;
  uint32_t score_level = 0;
  // The byte length of the token's full source key; -1: the row key's length (a full match).
  int32_t source_length = -1;
};

struct ForwardRow {
  std::string key;
  std::vector<ForwardToken> tokens;
};

using ForwardRows = std::vector<ForwardRow>;

// A chunk holding a copy of `bytes`.
inline MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

// The tables of a dictionary of `rows`, before they become a dictionary. Null trie when it
// cannot be built.
struct ForwardParts {
  std::unique_ptr<::i18n_input::engine::hmm::TrieInterface> trie;
  std::vector<uint64_t> ids;
  std::vector<uint32_t> scores;
  std::vector<uint32_t> source_lengths;
  std::vector<uint32_t> codes;
  std::vector<uint32_t> node_ids;
};

inline ForwardParts BuildForwardParts(const ForwardRows& rows, bool single_token_values = false) {
  ForwardParts parts;
  std::vector<TrieBuilderInterface::Entry> entries(rows.size());
  size_t positions = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    entries[i].key = rows[i].key;
    const uint32_t first = static_cast<uint32_t>(positions);
    positions += rows[i].tokens.size();
    const uint32_t range = first | (static_cast<uint32_t>(positions) << 16);
    entries[i].values.push_back(
        single_token_values ? MemoryChunk()
                            : ::i18n_input::engine::memory_chunk_utils::ToMemoryChunk(range));
  }
  ::i18n_input::engine::hmm::MarisaTrieBuilder builder;
  parts.trie.reset(builder.Build(TrieBuilderInterface::Options(), &entries));
  if (parts.trie == nullptr) return parts;

  parts.ids.resize(positions);
  parts.scores.resize(positions);
  parts.source_lengths.resize(positions);
  std::map<uint32_t, uint32_t> code_to_node;
  size_t next = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const ForwardToken& token : rows[i].tokens) {
      const size_t position = single_token_values ? entries[i].node_id : next;
      ++next;
      if (position >= positions) {
        parts.trie.reset();
        return parts;
      }
      const uint32_t key_length = static_cast<uint32_t>(rows[i].key.size());
      parts.ids[position] = token.id;
      parts.scores[position] = token.score_level;
      parts.source_lengths[position] =
          token.source_length < 0 ? key_length : static_cast<uint32_t>(token.source_length);
      if (parts.source_lengths[position] == key_length) {
        code_to_node.emplace(static_cast<uint32_t>(token.id & 0x1FFFFF), entries[i].node_id);
      }
    }
  }
  for (const auto& entry : code_to_node) {
    parts.codes.push_back(entry.first);
    parts.node_ids.push_back(entry.second);
  }
  return parts;
}

// A dictionary of `rows` (loaded unless its parts disagree), or null when the trie cannot be
// built. Takes `custom_encoding`.
inline std::unique_ptr<ForwardTokenDictionary> BuildForwardTokenDictionary(
    const ForwardRows& rows, const ForwardMeta& meta, const std::string& prefix_scores = "",
    TokenEncodingInterface* custom_encoding = nullptr, bool single_token_values = false) {
  std::unique_ptr<TokenEncodingInterface> encoding(custom_encoding);
  ForwardParts parts = BuildForwardParts(rows, single_token_values);
  if (parts.trie == nullptr) return nullptr;
  return std::make_unique<ForwardTokenDictionary>(
      meta, parts.trie.release(), new FlatVector<64>(parts.ids), new FlatVector<32>(parts.scores),
      new FlatVector<32>(parts.source_lengths), new FlatVector<32>(parts.codes),
      new FlatVector<32>(parts.node_ids), ChunkOf(prefix_scores), encoding.release());
}

// An image written part by part, whether or not the parts agree: the trie, the meta, the five
// tables, the custom encoding's type name and image when `encoding_name` is not empty, and the
// prefix scores.
inline std::string RawForwardImage(const ::i18n_input::engine::hmm::TrieInterface& trie,
                                   const ForwardMeta& meta, const std::vector<uint64_t>& ids,
                                   const std::vector<uint32_t>& scores,
                                   const std::vector<uint32_t>& source_lengths,
                                   const std::vector<uint32_t>& codes,
                                   const std::vector<uint32_t>& node_ids,
                                   const std::string& encoding_name,
                                   const TokenEncodingInterface* encoding,
                                   const std::string& prefix_scores) {
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  namespace buffer_utils = ::i18n_input::engine::buffer_utils;
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  bool ok = storage_utils::PersistModelAligned(trie, 8, &persister) &&
            buffer_utils::PersistStringAligned(meta.SerializeAsString(), 8, &persister) &&
            storage_utils::PersistModelAligned(FlatVector<64>(ids), 8, &persister) &&
            storage_utils::PersistModelAligned(FlatVector<32>(scores), 8, &persister) &&
            storage_utils::PersistModelAligned(FlatVector<32>(source_lengths), 8, &persister) &&
            storage_utils::PersistModelAligned(FlatVector<32>(codes), 8, &persister) &&
            storage_utils::PersistModelAligned(FlatVector<32>(node_ids), 8, &persister);
  if (ok && !encoding_name.empty()) {
    ok = buffer_utils::PersistStringAligned(encoding_name, 8, &persister) &&
         (encoding == nullptr || storage_utils::PersistModelAligned(*encoding, 8, &persister));
  }
  ok = ok && buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(
                 ChunkOf(prefix_scores), 8, &persister);
  return ok ? std::string(chunk.GetConstBasePointer(), chunk.GetSize()) : std::string();
}

// The stored image of a loaded dictionary (empty when Persist fails).
inline std::string ImageOf(const ForwardTokenDictionary& dictionary) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// The image of a dictionary of `rows` (empty when it cannot be built).
inline std::string ForwardTokenDictionaryImage(const ForwardRows& rows, const ForwardMeta& meta,
                                               const std::string& prefix_scores = "",
                                               TokenEncodingInterface* custom_encoding = nullptr,
                                               bool single_token_values = false) {
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      rows, meta, prefix_scores, custom_encoding, single_token_values);
  return dictionary == nullptr ? std::string() : ImageOf(*dictionary);
}

}  // namespace forward_token_dictionary_testing

#endif  // TESTING_FORWARD_TOKEN_DICTIONARY_FIXTURES_H_
