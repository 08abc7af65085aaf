// The configuration of a trie level: number of levels, cache level, tail mode and node order.
//
// A configuration word packs the four fields (see `marisa/base.h`); 0 in a field keeps its default
// (3 levels, one cached transition per 512 keys, text tail, weight order). `flags()` gives the word
// without the cache level, which is what a trie image stores.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CONFIG_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CONFIG_H_

#include <cstddef>

#include "i18n/input/engine/marisa/base.h"

namespace marisa {
namespace grimoire {
namespace trie {

class Config {
 public:
  // Replaces the configuration by the one `config_flags` describes. Throws MARISA_CODE_ERROR for
  // bits outside MARISA_CONFIG_MASK or an undefined cache level, tail mode or node order (checked
  // in that order); on failure the configuration is unchanged.
  void parse(int config_flags);

  int flags() const {
    return static_cast<int>(num_tries_) | static_cast<int>(tail_mode_) |
           static_cast<int>(node_order_);
  }

  std::size_t num_tries() const { return num_tries_; }
  CacheLevel cache_level() const { return cache_level_; }
  TailMode tail_mode() const { return tail_mode_; }
  NodeOrder node_order() const { return node_order_; }

  void clear() { Config().swap(*this); }
  void swap(Config& rhs);

 private:
  void parse_(int config_flags);
  void parse_num_tries(int config_flags);
  void parse_cache_level(int config_flags);
  void parse_tail_mode(int config_flags);
  void parse_node_order(int config_flags);

  std::size_t num_tries_ = MARISA_DEFAULT_NUM_TRIES;
  CacheLevel cache_level_ = MARISA_DEFAULT_CACHE;
  TailMode tail_mode_ = MARISA_DEFAULT_TAIL;
  NodeOrder node_order_ = MARISA_DEFAULT_ORDER;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CONFIG_H_
