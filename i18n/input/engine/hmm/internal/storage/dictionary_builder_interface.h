// DictionaryBuilderInterface: turns a list of entries (key, value, key-value payload, value
// payload) into a ready word dictionary (dictionary_interface.h). Builders are registered by
// class name with the name of the dictionary type they produce as an alias, and are made by
// either name (dictionary_builder_factory.h):
//
//   std::vector<DictionaryBuilderInterface::Entry> entries = {{"ni", "you", payload, {}}};
//   DictionaryBuilderInterface::Options options;
//   options.key_set.trie_type = "MarisaTrie";
//   std::unique_ptr<DictionaryInterface> dictionary(
//       dictionary_builder_utils::BuildDictionary("SingleTrieStaticDictionary", options,
//                                                 &entries));
//
// Entries refer to their key and value strings without owning them: the strings must outlive
// the build. Build sorts the caller's entries in place and, for the static builders, writes the
// entry ids the built dictionary gives each pair.
//
// Errors: a failed build logs why and answers null, releasing what it made. Thread-safety:
// builders keep no state; one build per entry list at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

namespace dictionary_utils {
// Bits of a trie value that hold the number of a key's entries (so at most 511 per key).
inline constexpr int kNumValuesPerKeyBits = 9;
}  // namespace dictionary_utils

// The value a basic static dictionary stores per key: first entry index << 9 | entry count.
using TrieValueType = uint32_t;

class DictionaryBuilderInterface {
 public:
  struct Entry {
    Entry(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
          const MemoryChunk& value_payload)
        : key(key),
          value(value),
          key_value_payload(key_value_payload),
          value_payload(value_payload) {}

    absl::string_view key;  // not owned; may be empty
    absl::string_view value;  // not owned
    MemoryChunk key_value_payload;
    MemoryChunk value_payload;
    // Written by the static builders: the pair's key-value entry id and its value's entry id.
    uint64_t key_value_entry_id = 0;
    uint64_t value_entry_id = 0;
  };

  // Keys before values; on equal keys, values in byte order (a proper prefix first).
  static bool DefaultEntryCompareFunc(const Entry& a, const Entry& b);

  // How the trie of one key set (keys, or values) is built.
  struct KeySetOptions {
    KeySetOptions() {
      for (int c = 1; c <= 255; ++c) alphabet.push_back(static_cast<char>(c));
    }
    std::vector<char> alphabet;
    uint32_t wildcard = 0;
    // Registered type name of the trie (trie_factory.h).
    std::string trie_type;
    // The trie built underneath a VariableValueLengthTrie.
    std::string inner_trie_type;
  };

  struct Options {
    KeySetOptions key_set;
    // Used by the two-trie builders; the single-trie static builder only checks its trie type.
    KeySetOptions value_set;
    // The static builders' primary order of the entries.
    bool (*entry_compare_func)(const Entry&, const Entry&) = DefaultEntryCompareFunc;
    // Payload sizes of the mutable builders' dictionaries.
    int32_t key_value_payload_size = -1;
    int32_t value_payload_size = -1;
    bool enable_value_fingerprint = false;
    // The static builders' compacted layout.
    bool compact = false;
    // Copied into the dictionary's meta data.
    uint32_t token_category = 0;
    // A static dictionary of values only: no keys, no key-value table.
    bool values_only = false;
    // Kept in a static dictionary's meta data; no dictionary acts on it.
    bool spare_flag = true;
    bool values_are_full_words = true;
  };

  virtual ~DictionaryBuilderInterface() = default;

  // A new dictionary (owned by the caller) holding `entries`, or null. Sorts `*entries`.
  virtual DictionaryInterface* Build(const Options& options, std::vector<Entry>* entries) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_
