// Mutable dictionaries (two-trie and single-trie) for tests, fuzz seeds and benchmarks: empty
// ones made with the building constructor, filled through their editor, and their images in the current (version 3) and the
// legacy (version 2) form.
//
//   mutable_dictionary_testing::Options options;
//   options.key_value_payload_size = 4;
//   std::unique_ptr<MutableDictionary> dictionary = mutable_dictionary_testing::MakeEmpty(options);
//   mutable_dictionary_testing::AddPair(dictionary.get(), "ni", "you", 7);  // count 7
//   std::string image = mutable_dictionary_testing::ImageOf(*dictionary);
//
// Tries are DATries over the bytes 1 to 254 (byte 255 is the wildcard); with
// `variable_length_values` the value trie (and the key trie with key fingerprints) is a
// VariableValueLengthTrie over a DATrie, which keeps values longer than 4 bytes.
#ifndef TESTING_MUTABLE_DICTIONARY_FIXTURES_H_
#define TESTING_MUTABLE_DICTIONARY_FIXTURES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace mutable_dictionary_testing {

using ::i18n_input::engine::DataVersionHeader;
using ::i18n_input::engine::FixedPhraseTable;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::RangeTable;
using ::i18n_input::engine::hmm::DATrie;
using ::i18n_input::engine::hmm::DictionaryInterface;
using ::i18n_input::engine::hmm::DictionaryObjectDeleter;
using ::i18n_input::engine::hmm::MutableDictionary;
using ::i18n_input::engine::hmm::MutableDictionaryInterface;
using ::i18n_input::engine::hmm::SingleTrieMutableDictionary;
using ::i18n_input::engine::hmm::TrieInterface;
using ::i18n_input::engine::hmm::VariableValueLengthTrie;

struct Options {
  int32_t key_value_payload_size = 4;
  int32_t value_payload_size = 0;
  bool key_has_fingerprint = false;
  bool value_has_fingerprint = false;
  int32_t supported_token_category = 0;
  bool variable_length_values = false;
};

inline MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

inline std::string StringOf(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A payload of `size` bytes whose first uint32 (when it fits) is `count`.
inline MemoryChunk PayloadOf(uint32_t count, size_t size) {
  std::string bytes(size, '\0');
  std::memcpy(&bytes[0], &count, size < 4 ? size : 4);
  return ChunkOf(bytes);
}

inline TrieInterface* MakeDATrie() {
  std::string alphabet;
  for (int b = 1; b < 255; ++b) alphabet.push_back(static_cast<char>(b));
  auto* trie = new DATrie();
  trie->Initialize(alphabet, '\xff');
  return trie;
}

inline TrieInterface* MakeTrie(bool variable_length, size_t value_size) {
  if (!variable_length) return MakeDATrie();
  auto* values = new FixedPhraseTable(value_size);
  values->Initialize();
  return new VariableValueLengthTrie(MakeDATrie(), values);
}

inline ::i18n_input::engine::hmm::proto::MutableDictionaryMetaData MetaDataOf(
    const Options& options) {
  ::i18n_input::engine::hmm::proto::MutableDictionaryMetaData meta;
  meta.set_key_value_payload_size(options.key_value_payload_size);
  meta.set_value_payload_size(options.value_payload_size);
  meta.set_key_has_fingerprint(options.key_has_fingerprint);
  meta.set_value_has_fingerprint(options.value_has_fingerprint);
  meta.set_entry_count(0);
  meta.set_supported_token_category(options.supported_token_category);
  return meta;
}

inline std::unique_ptr<MutableDictionary> MakeEmpty(const Options& options) {
  auto* key_ranges = new RangeTable();
  key_ranges->Initialize();
  auto* value_ranges = new RangeTable();
  value_ranges->Initialize();
  auto* key_phrases = new FixedPhraseTable(options.key_value_payload_size + 4);
  key_phrases->Initialize();
  auto* value_phrases = new FixedPhraseTable(4);
  value_phrases->Initialize();
  const size_t key_value_size = options.key_has_fingerprint ? 6 : 4;
  const size_t value_value_size =
      (options.value_has_fingerprint ? 6 : 4) + options.value_payload_size;
  return std::make_unique<MutableDictionary>(
      MetaDataOf(options),
      MakeTrie(options.variable_length_values && options.key_has_fingerprint, key_value_size),
      MakeTrie(options.variable_length_values, value_value_size), key_ranges, value_ranges,
      key_phrases, value_phrases);
}

// An empty single-trie dictionary; with `variable_length_values` its trie keeps the 6-byte
// values that fingerprints need.
inline std::unique_ptr<SingleTrieMutableDictionary> MakeEmptySingleTrie(const Options& options) {
  auto* ranges = new RangeTable();
  ranges->Initialize();
  auto* records = new FixedPhraseTable(options.key_value_payload_size + 8);
  records->Initialize();
  return std::make_unique<SingleTrieMutableDictionary>(
      MetaDataOf(options), MakeTrie(options.variable_length_values, 6), ranges, records);
}

// Adds (key, value) through a new editor, with key-value payload `count` (the dictionary's
// payload size) and the given value payload.
inline bool AddPair(MutableDictionaryInterface* dictionary, const std::string& key,
                    const std::string& value, uint32_t count,
                    const std::string& value_payload = std::string()) {
  std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(dictionary->Edit());
  return editor != nullptr &&
         editor->Add(key, value, PayloadOf(count, dictionary->GetBytesPerKeyValuePayload()),
                     ChunkOf(value_payload));
}

inline std::string ImageOf(const DictionaryInterface& dictionary) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  if (!dictionary.Persist(&persister)) return std::string();
  return StringOf(image);
}

// The version-2 form of a version-3 image: the 24-byte legacy meta data in place of the
// length-headed message.
inline std::string LegacyImageOf(const DictionaryInterface& dictionary, int32_t entry_count,
                                 const Options& options) {
  const std::string image = ImageOf(dictionary);
  uint32_t meta_size = 0;
  std::memcpy(&meta_size, image.data(), 4);
  const size_t meta_end = (4 + meta_size + 7) / 8 * 8;
  const int32_t numbers[6] = {0,
                              options.key_value_payload_size,
                              options.value_payload_size,
                              options.key_has_fingerprint ? 1 : 0,
                              options.value_has_fingerprint ? 1 : 0,
                              entry_count};
  return std::string(reinterpret_cast<const char*>(numbers), sizeof(numbers)) +
         image.substr(meta_end);
}

}  // namespace mutable_dictionary_testing

#endif  // TESTING_MUTABLE_DICTIONARY_FIXTURES_H_
