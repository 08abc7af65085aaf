// StaticDictionaryBuilder (alias "StaticDictionary"): builds a read-only StaticDictionary from
// key-value entries: a trie of the keys, a trie of the values (which must be a "MarisaTrie", the
// kind that gets fingerprints), a table that ties each key to its run of values with one payload
// byte per pair, and a 16-bit fingerprint per value node.
//
// Layouts: basic (a key's trie value is (first entry index) << 9 | entry count, so at most 511
// values per key and 2^23 - 1 entries) and compact (`compact`, key trie "MarisaTrie": the key
// trie holds no values and an index lists the keys with two or more values). `values_only`
// builds only the value trie (and always the basic layout), without limits.
//
// Each value trie entry carries the entry's value payload cut or zero-padded to the widest
// payload without its trailing zero bytes. Build sorts the caller's entries (by
// `entry_compare_func`, then empty keys last) and writes their ids: key_value_entry_id =
// 2^47 | (position within the key, 9 bits) << 32 | key node, value_entry_id = value node.
//
// Errors: no entries (a warning), invalid trie types, more than 511 values for a key or too many
// entries in the basic layout, a key-value payload other than one byte, or a failed trie or table
// log their reason and give null.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StaticDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  class BuilderBase;
  class BasicBuilder;
  class CompactBuilder;

  // A StaticDictionary, or null.
  StaticDictionary* Build(const Options& options, std::vector<Entry>* entries) override;

  // Whether the entries and options can be built (logs the first reason they cannot).
  static bool PreCheck(const Options& options, const std::vector<Entry>* entries);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_
