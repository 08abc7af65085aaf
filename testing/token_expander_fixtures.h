// Token expanders for tests, fuzz seeds and benchmarks: the tables of a direct-mapping expander
// made from a plain map of expansions, and the stored images of expanders.
//
//   DirectMappingTables tables = BuildDirectMappingTables({{10, {{7, 0}}}, {11, {{8, 3}, {9, 5}}}});
//   std::unique_ptr<DirectMappingTokenExpander> expander = BuildDirectMappingExpander(
//       proto::FUZZY, /*language=*/26, /*category=*/-1, /*keep_unmatched_token=*/false, tables);
//   std::string image = NamedImageOf(*expander);   // as a data file holds it
#ifndef TESTING_TOKEN_EXPANDER_FIXTURES_H_
#define TESTING_TOKEN_EXPANDER_FIXTURES_H_

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace token_expander_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DirectMappingTokenExpander;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::TokenExpanderInterface;

// One expansion: a target token id and its quantized score byte (score -(20 / 255) * byte).
struct Expansion {
  uint64_t target;
  uint8_t score_byte;
};

struct DirectMappingTables {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> starts;
  std::vector<uint64_t> targets;
  std::string score_bytes;
  std::vector<bool> is_secondary_index;
};

// Tables mapping each 21-bit key to its expansions. Consecutive keys share a run, except the last
// key, which gets a run of its own (nothing bounds the last run, so only its first key is found).
// A key with one expansion takes it in its slot; any other key heads a list placed after the
// slots.
inline DirectMappingTables BuildDirectMappingTables(
    const std::map<uint32_t, std::vector<Expansion>>& expansions) {
  DirectMappingTables tables;
  std::vector<std::vector<Expansion>> lists;
  uint32_t slot = 0;
  for (auto it = expansions.begin(); it != expansions.end(); ++it, ++slot) {
    const bool last = std::next(it) == expansions.end();
    if (tables.keys.empty() || last || it->first != std::prev(it)->first + 1) {
      tables.keys.push_back(it->first);
      tables.starts.push_back(slot);
    }
    const std::vector<Expansion>& list = it->second;
    if (list.size() == 1) {
      tables.targets.push_back(list[0].target);
      tables.score_bytes.push_back(static_cast<char>(list[0].score_byte));
      tables.is_secondary_index.push_back(false);
    } else {
      tables.targets.push_back(0);  // the list position, set below
      tables.score_bytes.push_back(static_cast<char>(list.size()));
      tables.is_secondary_index.push_back(true);
      lists.push_back(list);
    }
  }
  size_t list_index = 0;
  for (size_t s = 0; s < tables.is_secondary_index.size(); ++s) {
    if (!tables.is_secondary_index[s]) continue;
    tables.targets[s] = tables.targets.size();
    for (const Expansion& expansion : lists[list_index]) {
      tables.targets.push_back(expansion.target);
      tables.score_bytes.push_back(static_cast<char>(expansion.score_byte));
    }
    ++list_index;
  }
  return tables;
}

inline MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

inline std::unique_ptr<DirectMappingTokenExpander> BuildDirectMappingExpander(
    ::i18n_input::engine::hmm::proto::TokenExpansionType type, int32_t language, int32_t category,
    bool keep_unmatched_token, const DirectMappingTables& tables) {
  return std::make_unique<DirectMappingTokenExpander>(
      type, language, category, keep_unmatched_token, new FlatVector<64>(tables.keys),
      new FlatVector<32>(tables.starts), new FlatVector<64>(tables.targets),
      ChunkOf(tables.score_bytes), tables.is_secondary_index);
}

// The stored form Persist writes (empty when it fails).
inline std::string ImageOf(const TokenExpanderInterface& expander) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!expander.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A type-name header and the stored form, as a data file of token-expander type holds it.
inline std::string NamedImageOf(const TokenExpanderInterface& expander) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!::i18n_input::engine::storage_utils::PersistModelWithNameHeader8BytesAligned(expander,
                                                                                    &persister)) {
    return std::string();
  }
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

}  // namespace token_expander_testing

#endif  // TESTING_TOKEN_EXPANDER_FIXTURES_H_
