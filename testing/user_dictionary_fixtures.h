// User-dictionary files for tests, fuzz seeds and benchmarks, in the current layout (major 3)
// and the legacy ones (majors 0 to 2), with entries written through the dictionary builders.
//
//   std::string file = user_dictionary_testing::FileOf(
//       {{"ni", "you", 5}}, user_dictionary_testing::FileOptions());
//   MemoryChunk chunk = mutable_dictionary_testing::ChunkOf(file);
//
// A pair's record is written with the encoder of its file's major version (the 1.0 encoder for
// majors 0 and 1).
#ifndef TESTING_USER_DICTIONARY_FIXTURES_H_
#define TESTING_USER_DICTIONARY_FIXTURES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.pb.h"
#include "i18n/input/engine/lib/internal/checksummer.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "testing/mutable_dictionary_fixtures.h"

namespace user_dictionary_testing {

using ::i18n_input::engine::Checksummer;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DictionaryBuilderInterface;
using ::i18n_input::engine::hmm::DictionaryInterface;
using ::i18n_input::engine::hmm::PayloadEncoderV10;
using ::i18n_input::engine::hmm::PayloadEncoderV21;
using ::i18n_input::engine::hmm::UserDictionary;

struct Pair {
  std::string key;
  std::string value;
  int count = 1;
  int entry_type = 0;
  bool all_primary = true;
  bool is_modified = false;
  uint16_t day = 0;
};

struct FileOptions {
  uint32_t major = 3;
  uint32_t minor = 1;
  bool single_trie = false;
  int64_t dictionary_count = 0;
  int64_t last_sync_time = 0;
  std::string property_payload;
};

inline std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string U64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
inline std::string Padded(std::string bytes) {
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  return bytes;
}

// The 16-byte header of `major`.`minor` with its checksum.
inline std::string HeaderOf(uint32_t major, uint32_t minor) {
  const uint32_t versions[2] = {major, minor};
  Checksummer checksummer(32);
  checksummer.Extend(versions, sizeof(versions));
  return U64(checksummer.crc_low_) + U32(major) + U32(minor);
}

// The record of `pair` as the encoder of `major` writes it.
inline std::string RecordOf(const Pair& pair, uint32_t major) {
  MemoryChunk payload;
  if (major <= 1) {
    PayloadEncoderV10().WriteToPayload(pair.count, pair.is_modified, pair.all_primary, false,
                                       pair.day, pair.entry_type, &payload);
  } else {
    PayloadEncoderV21().WriteToPayload(pair.count, pair.is_modified, pair.all_primary, false,
                                       pair.day, pair.entry_type, &payload);
  }
  return mutable_dictionary_testing::StringOf(payload);
}

// The underlying dictionary's image (the version-3 form, or the legacy form below major 3).
inline std::string DictionaryImageOf(const std::vector<Pair>& pairs, const FileOptions& file) {
  std::vector<std::string> records;
  for (const Pair& pair : pairs) records.push_back(RecordOf(pair, file.major));
  std::vector<DictionaryBuilderInterface::Entry> entries;
  for (size_t i = 0; i < pairs.size(); ++i) {
    entries.emplace_back(pairs[i].key, pairs[i].value,
                         mutable_dictionary_testing::ChunkOf(records[i]), MemoryChunk());
  }
  DictionaryBuilderInterface::Options options;
  UserDictionary::FillDefaultOptions(&options);
  std::unique_ptr<DictionaryInterface> dictionary(
      ::i18n_input::engine::hmm::dictionary_builder_utils::BuildDictionary(
          file.single_trie ? "SingleTrieMutableDictionary" : "MutableDictionary", options,
          &entries));
  if (dictionary == nullptr) return std::string();
  if (file.major >= 3) return mutable_dictionary_testing::ImageOf(*dictionary);
  mutable_dictionary_testing::Options legacy;
  legacy.key_value_payload_size = 6;
  legacy.value_payload_size = 0;
  legacy.value_has_fingerprint = true;
  return mutable_dictionary_testing::LegacyImageOf(*dictionary, static_cast<int32_t>(pairs.size()),
                                                   legacy);
}

// The meta data piece of `file`'s layout.
inline std::string MetaDataOf(const FileOptions& file) {
  if (file.major >= 3) {
    ::i18n_input::engine::hmm::proto::UserDictionaryMetaData meta;
    meta.set_dictionary_count(file.dictionary_count);
    meta.set_last_sync_time(file.last_sync_time);
    if (!file.property_payload.empty()) meta.set_property_payload(file.property_payload);
    const std::string bytes = meta.SerializeAsString();
    return Padded(U32(static_cast<uint32_t>(bytes.size())) + bytes);
  }
  std::string legacy = U64(static_cast<uint64_t>(file.dictionary_count)) +
                       U64(static_cast<uint64_t>(file.last_sync_time));
  if (file.major != 0 && file.minor != 0) {
    legacy += Padded(U64(file.property_payload.size()) + file.property_payload);
  }
  return legacy;
}

// A whole user-dictionary file.
inline std::string FileOf(const std::vector<Pair>& pairs, const FileOptions& file) {
  return HeaderOf(file.major, file.minor) + MetaDataOf(file) +
         Padded(DictionaryImageOf(pairs, file));
}

}  // namespace user_dictionary_testing

#endif  // TESTING_USER_DICTIONARY_FIXTURES_H_
