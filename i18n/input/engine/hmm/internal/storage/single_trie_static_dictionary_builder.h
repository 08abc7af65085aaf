// SingleTrieStaticDictionaryBuilder (alias "SingleTrieStaticDictionary"): builds a read-only
// SingleTrieStaticDictionary whose one trie holds every key and every value string.
//
// Every distinct value V also becomes a value entry (V, V) in the working list of entries, so a
// value string is a key of the trie too. Two layouts:
//   - basic: a key's trie value is (index of its first entry) << 9 | its entry count, so a key has
//     at most 511 entries and the working list at most 2^23 - 1;
//   - compact (`compact`, key trie "MarisaTrie"): no trie values; a unary index over the trie's
//     node ids locates each key's entries, and a key whose only entry is its own value entry
//     takes no table entry.
// Key-value payloads are empty or one byte. Value payloads are cut to the widest payload without
// its trailing zero bytes and kept per value node, with (`enable_value_fingerprint`) a 16-bit
// CRC of each value string.
//
// Build sorts the caller's entries (by `entry_compare_func`, then empty keys last) and writes
// their entry ids: key_value_entry_id = 2^47 | rank within the key << 32 | node of the key,
// value_entry_id = node of the value.
//
// Errors: no entries (warning "There is no input entries."), an invalid or uncompactable trie
// type, entries outside the contract (a repeated pair, a value used as a key without its own
// (V, V) entry, more than 511 entries for a key or 2^23 - 1 in all in the basic layout), a
// payload of another size, or a failed trie or table build log their reason and give null.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SingleTrieStaticDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  class BuilderBase;
  class BasicBuilder;
  class CompactBuilder;

  // A SingleTrieStaticDictionary, or null.
  SingleTrieStaticDictionary* Build(const Options& options, std::vector<Entry>* entries) override;

  // Whether the entries and options can be built (logs the first reason they cannot).
  static bool PreCheck(const Options& options, const std::vector<Entry>* entries);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_
