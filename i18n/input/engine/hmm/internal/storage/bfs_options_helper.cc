/*
 * Copies a dictionary's breadth-first search options into the trie's own option struct field by
 * field, so a dictionary search can be handed to a trie iterator; only the lookup type needs
 * translating between the two enums.
 */
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TrieInterface::BFSIteratorOptions ToTrieBFSIteratorOptions(
    const DictionaryInterface::BFSIteratorOptions& options) {
  TrieInterface::BFSIteratorOptions trie_options;
  trie_options.allow_epsilon = options.allow_epsilon;
  trie_options.allow_duplicate = options.allow_duplicate;
  trie_options.prefix_match_min_units = options.prefix_match_min_units;
  trie_options.restrict_root_restart = options.restrict_root_restart;
  trie_options.wildcard_char = options.wildcard_char;
  trie_options.wildcard_low_byte = options.wildcard_low_byte;
  trie_options.wildcard_high_byte = options.wildcard_high_byte;
  trie_options.path_arbiter = options.path_arbiter;
  switch (options.lookup_type) {
    case DictionaryInterface::EXACT_MATCH:
      trie_options.lookup_type = TrieInterface::EXACT_MATCH;
      break;
    case DictionaryInterface::PREFIX_MATCH:
      trie_options.lookup_type = TrieInterface::PREFIX_MATCH;
      break;
    // Any other lookup type is logged and falls back to exact match, so a bad value still yields a
    // usable, non-completing search.
    default:
      LOG(ERROR) << "Unknown BFSIterator Type : " << static_cast<int>(options.lookup_type);
      trie_options.lookup_type = TrieInterface::EXACT_MATCH;
      break;
  }
  return trie_options;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
