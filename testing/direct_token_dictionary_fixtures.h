// Direct token dictionaries for tests: built from meta data and ranges, and their stored images.
//
//   auto dictionary = BuildDirectTokenDictionary(DirectMeta(1, 26, 0, 0), {{0x61, 26}});
//   std::string image = DirectImageOf(*dictionary);
#ifndef TESTING_DIRECT_TOKEN_DICTIONARY_FIXTURES_H_
#define TESTING_DIRECT_TOKEN_DICTIONARY_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace direct_token_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DirectTokenDictionary;
using ::i18n_input::engine::hmm::FlatVector;

// (first code point, number of code points)
using DirectRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// Builds direct token dictionaries for tests from four metadata values and (first code point,
// number of code points) ranges, and turns them into stored byte images.
// BuildDirectTokenDictionary splits the ranges into two parallel 32-bit tables, one of starts and
// one of lengths, and hands both to the dictionary. DirectImageOf persists a built dictionary into
// a memory chunk. RawDirectImage writes an image field by field instead, so tests can make images
// whose tables disagree. Both image helpers return an empty string when any write fails.
inline DirectTokenDictionary::MetaData DirectMeta(int32_t category, int32_t language,
                                                  int32_t case_sensitive, int32_t reversed) {
  DirectTokenDictionary::MetaData meta;
  meta.category = category;
  meta.language = language;
  meta.case_sensitive = case_sensitive;
  meta.token_string_reversed = reversed;
  return meta;
}

inline std::unique_ptr<DirectTokenDictionary> BuildDirectTokenDictionary(
    const DirectTokenDictionary::MetaData& meta, const DirectRanges& ranges) {
  // Entry i of starts and entry i of lengths describe the same range; for example {{0x61, 26}}
  // gives starts {0x61} and lengths {26}.
  std::vector<uint32_t> starts;
  std::vector<uint32_t> lengths;
  for (const auto& range : ranges) {
    starts.push_back(range.first);
    lengths.push_back(range.second);
  }
  return std::make_unique<DirectTokenDictionary>(meta, new FlatVector<32>(starts),
                                                 new FlatVector<32>(lengths));
}

// The stored image of a loaded dictionary (empty when Persist fails).
inline std::string DirectImageOf(const DirectTokenDictionary& dictionary) {
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  // A failed Persist yields an empty string rather than a partly written chunk, so callers check
  // for emptiness to detect failure.
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// An image written part by part, whether or not the tables agree.
inline std::string RawDirectImage(const DirectTokenDictionary::MetaData& meta,
                                  const std::vector<uint32_t>& starts,
                                  const std::vector<uint32_t>& lengths) {
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  // The && chain stops at the first failed write, and its order fixes the image layout: the four
  // int32_t metadata fields at 4 bytes each, then the starts table, then the lengths table, each
  // table aligned to 8. Nothing compares the sizes of starts and lengths, which is how mismatched
  // images are built.
  const bool ok = persister.Append(&meta.category, 4) && persister.Append(&meta.language, 4) &&
                  persister.Append(&meta.case_sensitive, 4) &&
                  persister.Append(&meta.token_string_reversed, 4) &&
                  storage_utils::PersistModelAligned(FlatVector<32>(starts), 8, &persister) &&
                  storage_utils::PersistModelAligned(FlatVector<32>(lengths), 8, &persister);
  return ok ? std::string(chunk.GetConstBasePointer(), chunk.GetSize()) : std::string();
}

}  // namespace direct_token_dictionary_testing

#endif  // TESTING_DIRECT_TOKEN_DICTIONARY_FIXTURES_H_
