// Simple mapping token dictionaries for tests: images written from meta data and a character
// table, and loaded dictionaries of them.
//
//   std::string image = SimpleMappingImage(SimpleMappingMeta(1, 26, 0), {{'a', id_a}});
//   auto dictionary = LoadSimpleMapping(image);   // keeps its own copy of the bytes
#ifndef TESTING_SIMPLE_MAPPING_TOKEN_DICTIONARY_FIXTURES_H_
#define TESTING_SIMPLE_MAPPING_TOKEN_DICTIONARY_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace simple_mapping_token_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::SimpleMappingTokenDictionary;

inline SimpleMappingTokenDictionary::MetaData SimpleMappingMeta(int32_t category,
                                                                int32_t language,
                                                                int32_t case_sensitive) {
  SimpleMappingTokenDictionary::MetaData meta;
  meta.category = category;
  meta.language = language;
  meta.case_sensitive = case_sensitive;
  meta.token_string_reversed = 0;
  return meta;
}

// The image of a dictionary made from parts and persisted; the tables need not agree.
inline std::string SimpleMappingImage(const SimpleMappingTokenDictionary::MetaData& meta,
                                      const std::vector<uint32_t>& code_points,
                                      const std::vector<uint64_t>& token_ids) {
  SimpleMappingTokenDictionary dictionary(meta, new FlatVector<32>(code_points),
                                          new FlatVector<64>(token_ids));
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A dictionary loaded from `image`, with the chunk it maps.
struct LoadedSimpleMapping {
  MemoryChunk chunk;
  std::unique_ptr<SimpleMappingTokenDictionary> dictionary;
};

inline LoadedSimpleMapping LoadSimpleMapping(const std::string& image) {
  LoadedSimpleMapping loaded;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                          &loaded.chunk);
  loaded.dictionary = std::make_unique<SimpleMappingTokenDictionary>();
  if (!loaded.dictionary->LoadFromMemoryChunk(loaded.chunk, "").ok()) loaded.dictionary.reset();
  return loaded;
}

}  // namespace simple_mapping_token_dictionary_testing

#endif  // TESTING_SIMPLE_MAPPING_TOKEN_DICTIONARY_FIXTURES_H_
