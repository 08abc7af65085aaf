// The builders of the editable word dictionaries: MutableDictionaryBuilder (alias
// "MutableDictionary": a key trie and a value trie) and SingleTrieMutableDictionaryBuilder
// (alias "SingleTrieMutableDictionary": keys and values in one trie). Both make empty tries of
// the option's types, wrap them in a dictionary and add the entries through its editor, so an
// empty entry list gives an empty dictionary (the user dictionary starts that way).
//
// Options read: the key set (alphabet, wildcard, trie_type, inner_trie_type), the value set (the
// two-trie builder only), key_value_payload_size, value_payload_size, enable_value_fingerprint,
// token_category. Entries are sorted in place by key, then value, before they are added.
//
// Errors: a trie type without a builder, a table that cannot be made, or an entry the editor
// refuses (a payload of the wrong size, a string the trie cannot hold) gives null.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MutableDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  // A MutableDictionary, or null.
  MutableDictionaryInterface* Build(const Options& options, std::vector<Entry>* entries) override;
};

class SingleTrieMutableDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  // A SingleTrieMutableDictionary, or null.
  MutableDictionaryInterface* Build(const Options& options, std::vector<Entry>* entries) override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_
