/*
 * Turns a packed configuration word into four fields: `parse` runs the checks on a fresh temporary
 * and swaps it in only at the end. `parse_` first rejects any bit outside the mask, then hands the
 * word to one parser per field in a fixed order: levels, cache level, tail mode, node order. Each
 * field parser keeps its default when the field is 0 and throws on a value it does not list.
 */
#include "i18n/input/engine/marisa/grimoire/trie/config.h"

#include <utility>

#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace grimoire {
namespace trie {

void Config::parse(int config_flags) {
  // The temporary starts from the defaults, so a field left at 0 takes its default, not the value
  // this object held before.
  Config temp;
  temp.parse_(config_flags);
  // Reached only once every check has passed; a throw above leaves `*this` as it was.
  swap(temp);
}

void Config::swap(Config& rhs) {
  std::swap(num_tries_, rhs.num_tries_);
  std::swap(cache_level_, rhs.cache_level_);
  std::swap(tail_mode_, rhs.tail_mode_);
  std::swap(node_order_, rhs.node_order_);
}

void Config::parse_(int config_flags) {
  // Runs before any field is read; for example, -1 fails here rather than in a field parser.
  MARISA_THROW_IF((config_flags & ~MARISA_CONFIG_MASK) != 0, MARISA_CODE_ERROR);
  parse_num_tries(config_flags);
  parse_cache_level(config_flags);
  parse_tail_mode(config_flags);
  parse_node_order(config_flags);
}

void Config::parse_num_tries(int config_flags) {
  const int num_tries = config_flags & MARISA_NUM_TRIES_MASK;
  // A 0 count keeps the default number of levels.
  if (num_tries != 0) {
    num_tries_ = static_cast<std::size_t>(num_tries);
  }
}

void Config::parse_cache_level(int config_flags) {
  switch (config_flags & MARISA_CACHE_LEVEL_MASK) {
    // A 0 field and an explicit 1-in-512 both give the default cache level.
    case 0:
    case MARISA_CACHE_1_IN_512:
      cache_level_ = MARISA_CACHE_1_IN_512;
      break;
    case MARISA_CACHE_1_IN_128:
      cache_level_ = MARISA_CACHE_1_IN_128;
      break;
    case MARISA_CACHE_1_IN_256:
      cache_level_ = MARISA_CACHE_1_IN_256;
      break;
    case MARISA_CACHE_1_IN_1024:
      cache_level_ = MARISA_CACHE_1_IN_1024;
      break;
    case MARISA_CACHE_1_IN_2048:
      cache_level_ = MARISA_CACHE_1_IN_2048;
      break;
    default:
      MARISA_THROW(MARISA_CODE_ERROR, "undefined cache level");
  }
}

void Config::parse_tail_mode(int config_flags) {
  switch (config_flags & MARISA_TAIL_MODE_MASK) {
    case 0:
    case MARISA_TAIL_TEXT:
      tail_mode_ = MARISA_TAIL_TEXT;
      break;
    case MARISA_TAIL_BINARY:
      tail_mode_ = MARISA_TAIL_BINARY;
      break;
    default:
      MARISA_THROW(MARISA_CODE_ERROR, "undefined tail mode");
  }
}

void Config::parse_node_order(int config_flags) {
  switch (config_flags & MARISA_NODE_ORDER_MASK) {
    case 0:
    case MARISA_ORDER_BY_WEIGHT:
      node_order_ = MARISA_ORDER_BY_WEIGHT;
      break;
    case MARISA_ORDER_BY_LABEL:
      node_order_ = MARISA_ORDER_BY_LABEL;
      break;
    default:
      MARISA_THROW(MARISA_CODE_ERROR, "undefined node order");
  }
}

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
