/*
 * Supplies what a TokenDictionaryInterface subclass inherits unless it overrides it: no
 * breadth-first iterator, no meta data, no lexicon view, token strings reported as reversed, and
 * no bitwise path properties.
 */
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

const DictionaryIteratorOptions& DictionaryIteratorOptions::Defaults() {
  // A function-local static is built once, on the first call, even when first calls race, and
  // lives until the program ends.
  static const DictionaryIteratorOptions defaults{/*trie_iterator_flag_1=*/true,
                                                  /*trie_iterator_flag_2=*/false};
  return defaults;
}

TokenDictionaryBFSIterator* TokenDictionaryInterface::GetBFSIterator() const {
  // Calls through the virtual overload, so a subclass that overrides only the options form serves
  // both.
  return GetBFSIterator(DictionaryIteratorOptions::Defaults());
}

TokenDictionaryBFSIterator* TokenDictionaryInterface::GetBFSIterator(
    const DictionaryIteratorOptions& /*options*/) const {
  return nullptr;
}

bool TokenDictionaryInterface::IsTokenStringReversed() const { return true; }

uint32_t TokenDictionaryBFSIterator::GetBitwiseProperty(uint64_t /*id*/) const { return 0; }

const proto::TokenDictionaryMetaData* TokenDictionaryInterface::GetTokenDictionaryMetaData() const {
  return nullptr;
}

keyboard::decoder::LexiconInterface* TokenDictionaryInterface::GetTraversableLexiconInterface(
    const std::string* /*config*/) const {
  return nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
