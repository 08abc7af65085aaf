#include "i18n/input/engine/marisa/grimoire/trie/louds_trie.h"

#include <algorithm>
#include <functional>
#include <new>
#include <queue>
#include <type_traits>
#include <utility>

#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/algorithm/sort.h"
#include "i18n/input/engine/marisa/grimoire/trie/entry.h"
#include "i18n/input/engine/marisa/grimoire/trie/header.h"
#include "i18n/input/engine/marisa/grimoire/trie/history.h"
#include "i18n/input/engine/marisa/grimoire/trie/range.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"

namespace marisa {
namespace grimoire {
namespace trie {
namespace {

// A node where a key ends, and the key's index in the key set.
struct TerminalAndKey {
  std::uint32_t terminal;
  std::uint32_t key;
};

bool operator<(const TerminalAndKey& lhs, const TerminalAndKey& rhs) {
  return (lhs.terminal != rhs.terminal) ? (lhs.terminal < rhs.terminal) : (lhs.key < rhs.key);
}

}  // namespace

LoudsTrie::LoudsTrie()
    : cache_mask_(0), num_l1_nodes_(0), max_key_length_(MARISA_SIZE_MAX) {}

LoudsTrie::~LoudsTrie() = default;

// ---------------------------------------------------------------------------------------------
// Building

void LoudsTrie::build(Keyset& keyset, int config_flags) {
  Config config;
  config.parse(config_flags);
  LoudsTrie temp;
  temp.build_(keyset, config);
  swap(temp);
}

void LoudsTrie::build_(Keyset& keyset, const Config& config) {
  vector::Vector<Key> keys;
  keys.resize(keyset.size());
  for (std::size_t i = 0; i < keyset.size(); ++i) {
    keys[i].set_str(keyset[i].ptr(), keyset[i].length());
    keys[i].set_weight(keyset[i].weight());
  }
  vector::Vector<std::uint32_t> terminals;
  build_trie(keys, &terminals, config, 1);
  build_terminal_flags(keyset, terminals);
}

// Sets the terminal flags from the node where each key ends, and writes each key's id (the rank
// of its node's flag) into its key set record; equal keys share one node and so one id.
void LoudsTrie::build_terminal_flags(Keyset& keyset,
                                     const vector::Vector<std::uint32_t>& terminals) {
  vector::Vector<TerminalAndKey> pairs;
  pairs.resize(terminals.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    pairs[i].terminal = terminals[i];
    pairs[i].key = static_cast<std::uint32_t>(i);
  }
  std::sort(pairs.begin(), pairs.end());

  std::size_t node_id = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    while (node_id < pairs[i].terminal) {
      terminal_flags_.push_back(false);
      ++node_id;
    }
    if (node_id == pairs[i].terminal) {
      terminal_flags_.push_back(true);
      ++node_id;
    }
  }
  while (node_id < bases_.size()) {
    terminal_flags_.push_back(false);
    ++node_id;
  }
  terminal_flags_.push_back(false);
  terminal_flags_.build(false, true);

  for (std::size_t i = 0; i < pairs.size(); ++i) {
    keyset[pairs[i].key].set_id(terminal_flags_.rank1(pairs[i].terminal));
  }
}

template <typename T>
void LoudsTrie::build_trie(vector::Vector<T>& keys, vector::Vector<std::uint32_t>* terminals,
                           const Config& config, std::size_t trie_id) {
  build_current_trie(keys, terminals, config, trie_id);

  // `keys` now holds the labels longer than one byte, one per link node in node order.
  vector::Vector<std::uint32_t> next_terminals;
  if (!keys.empty()) {
    build_next_trie(keys, &next_terminals, config, trie_id);
  }

  if (next_trie_.get() != NULL) {
    config_.parse(static_cast<int>((next_trie_->num_tries() + 1) | next_trie_->tail_mode() |
                                   next_trie_->node_order()));
  } else {
    config_.parse(1 | tail_.mode() | config.node_order() | config.cache_level());
  }

  link_flags_.build(false, false);
  // A link keeps its low 8 bits in the base and the rest in the extras.
  std::size_t node_id = 0;
  for (std::size_t i = 0; i < next_terminals.size(); ++i) {
    while (!link_flags_[node_id]) {
      ++node_id;
    }
    bases_[node_id] = static_cast<unsigned char>(next_terminals[i] % 256);
    next_terminals[i] /= 256;
    ++node_id;
  }
  extras_.build(next_terminals);
  fill_cache();
}

template <typename T>
void LoudsTrie::build_current_trie(vector::Vector<T>& keys,
                                   vector::Vector<std::uint32_t>* terminals,
                                   const Config& config, std::size_t trie_id) try {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i].set_id(i);
  }
  const std::size_t num_keys = algorithm::sort(keys.begin(), keys.end());
  reserve_cache(config, trie_id, num_keys);

  louds_.push_back(true);
  louds_.push_back(false);
  bases_.push_back('\0');
  link_flags_.push_back(false);

  vector::Vector<T> next_keys;
  std::queue<Range> queue;
  vector::Vector<WeightedRange> w_ranges;

  queue.push(Range(0, keys.size(), 0));
  while (!queue.empty()) {
    const std::size_t node_id = link_flags_.size() - queue.size();

    Range range = queue.front();
    queue.pop();

    while ((range.begin() < range.end()) && (keys[range.begin()].length() == range.key_pos())) {
      keys[range.begin()].set_terminal(node_id);
      range.set_begin(range.begin() + 1);
    }
    if (range.begin() == range.end()) {
      louds_.push_back(false);
      continue;
    }

    // One child range per byte at the key position, weighing the sum of its keys' weights.
    w_ranges.clear();
    double weight = keys[range.begin()].weight();
    for (std::size_t i = range.begin() + 1; i < range.end(); ++i) {
      if (keys[i - 1][range.key_pos()] != keys[i][range.key_pos()]) {
        w_ranges.push_back(
            WeightedRange(range.begin(), i, range.key_pos(), static_cast<float>(weight)));
        range.set_begin(i);
        weight = 0.0;
      }
      weight += keys[i].weight();
    }
    w_ranges.push_back(
        WeightedRange(range.begin(), range.end(), range.key_pos(), static_cast<float>(weight)));
    if (config.node_order() == MARISA_ORDER_BY_WEIGHT) {
      std::stable_sort(w_ranges.begin(), w_ranges.end(), std::greater<WeightedRange>());
    }
    if (node_id == 0) {
      num_l1_nodes_ = w_ranges.size();
    }

    for (std::size_t i = 0; i < w_ranges.size(); ++i) {
      WeightedRange& w_range = w_ranges[i];
      // The label runs on while every key of the range has the same next byte.
      std::size_t key_pos = w_range.key_pos() + 1;
      while (key_pos < keys[w_range.begin()].length()) {
        std::size_t j;
        for (j = w_range.begin() + 1; j < w_range.end(); ++j) {
          if (keys[j - 1][key_pos] != keys[j][key_pos]) {
            break;
          }
        }
        if (j < w_range.end()) {
          break;
        }
        ++key_pos;
      }
      cache<T>(node_id, bases_.size(), w_range.weight(), keys[w_range.begin()][w_range.key_pos()]);

      if (key_pos == w_range.key_pos() + 1) {
        bases_.push_back(static_cast<unsigned char>(keys[w_range.begin()][w_range.key_pos()]));
        link_flags_.push_back(false);
      } else {
        bases_.push_back('\0');
        link_flags_.push_back(true);
        T next_key = keys[w_range.begin()];
        next_key.substr(w_range.key_pos(), key_pos - w_range.key_pos());
        next_key.set_weight(w_range.weight());
        next_keys.push_back(next_key);
      }
      w_range.set_key_pos(key_pos);
      queue.push(w_range.range());
      louds_.push_back(true);
    }
    louds_.push_back(false);
  }

  louds_.push_back(false);
  louds_.build(trie_id == 1, true);
  bases_.shrink();

  build_terminals(keys, terminals);
  keys.swap(next_keys);
} catch (const std::bad_alloc&) {
  MARISA_THROW(MARISA_MEMORY_ERROR, "std::bad_alloc");
}

template <typename T>
void LoudsTrie::build_terminals(const vector::Vector<T>& keys,
                                vector::Vector<std::uint32_t>* terminals) const {
  vector::Vector<std::uint32_t> temp;
  temp.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const T key = keys[i];
    temp[key.id()] = static_cast<std::uint32_t>(key.terminal());
  }
  terminals->swap(temp);
}

void LoudsTrie::build_next_trie(vector::Vector<Key>& keys,
                                vector::Vector<std::uint32_t>* terminals, const Config& config,
                                std::size_t trie_id) {
  if (trie_id == config.num_tries()) {
    vector::Vector<Entry> entries;
    entries.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      entries[i].set_str(keys[i].ptr() + keys[i].length() - 1, keys[i].length());
    }
    tail_.build(entries, terminals, config.tail_mode());
    return;
  }
  vector::Vector<ReverseKey> reverse_keys;
  reverse_keys.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    reverse_keys[i].set_str(keys[i].ptr() + keys[i].length(), keys[i].length());
    reverse_keys[i].set_weight(keys[i].weight());
  }
  keys.clear();
  next_trie_.reset(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(next_trie_.get() == NULL, MARISA_MEMORY_ERROR);
  next_trie_->build_trie(reverse_keys, terminals, config, trie_id + 1);
}

void LoudsTrie::build_next_trie(vector::Vector<ReverseKey>& keys,
                                vector::Vector<std::uint32_t>* terminals, const Config& config,
                                std::size_t trie_id) {
  if (trie_id == config.num_tries()) {
    vector::Vector<Entry> entries;
    entries.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      entries[i].set_str(keys[i].end() - 1, keys[i].length());
    }
    tail_.build(entries, terminals, config.tail_mode());
    return;
  }
  next_trie_.reset(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(next_trie_.get() == NULL, MARISA_MEMORY_ERROR);
  next_trie_->build_trie(keys, terminals, config, trie_id + 1);
}

// About one entry per `cache_level` distinct keys; at least 256 at the top level, so that two
// labels under one parent never share an entry.
void LoudsTrie::reserve_cache(const Config& config, std::size_t trie_id, std::size_t num_keys) {
  std::size_t cache_size = (trie_id == 1) ? 256 : 1;
  while (cache_size < (num_keys / config.cache_level())) {
    cache_size *= 2;
  }
  cache_.resize(cache_size);
  cache_mask_ = cache_size - 1;
}

template <typename T>
void LoudsTrie::cache(std::size_t parent, std::size_t child, float weight, char label) {
  const std::size_t cache_id =
      std::is_same<T, Key>::value ? get_cache_id(parent, label) : get_cache_id(child);
  if (weight > cache_[cache_id].weight()) {
    cache_[cache_id].set_parent(parent);
    cache_[cache_id].set_child(child);
    cache_[cache_id].set_weight(weight);
  }
}

void LoudsTrie::fill_cache() {
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const std::size_t node_id = cache_[i].child();
    if (node_id != 0) {
      cache_[i].set_base(bases_[node_id]);
      cache_[i].set_extra(!link_flags_[node_id] ? MARISA_INVALID_EXTRA
                                                : extras_[link_flags_.rank1(node_id)]);
    } else {
      cache_[i].set_parent(MARISA_UINT32_MAX);
      cache_[i].set_child(MARISA_UINT32_MAX);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void LoudsTrie::map(io::Mapper& mapper) {
  Header().map(mapper);
  LoudsTrie temp;
  temp.map_(mapper, 1);
  temp.validate(true);
  temp.set_max_key_length(temp.io_size());
  temp.mapper_.swap(mapper);
  swap(temp);
}

void LoudsTrie::read(io::Reader& reader) {
  Header().read(reader);
  LoudsTrie temp;
  temp.read_(reader, 1);
  temp.validate(true);
  temp.set_max_key_length(temp.io_size());
  swap(temp);
}

void LoudsTrie::write(io::Writer& writer) const {
  Header().write(writer);
  write_(writer);
}

namespace {

// Mapping an image and reading a stream take the same parts in the same order; these overloads
// let one routine do both.
template <typename Part>
void LoadPart(Part& part, io::Mapper& mapper) {
  part.map(mapper);
}
template <typename Part>
void LoadPart(Part& part, io::Reader& reader) {
  part.read(reader);
}
std::uint32_t LoadWord(io::Mapper& mapper) {
  std::uint32_t word;
  mapper.map(&word);
  return word;
}
std::uint32_t LoadWord(io::Reader& reader) {
  std::uint32_t word;
  reader.read(&word);
  return word;
}

}  // namespace

template <typename Source>
void LoudsTrie::load_(Source& source, std::size_t level) {
  LoadPart(louds_, source);
  LoadPart(terminal_flags_, source);
  LoadPart(link_flags_, source);
  LoadPart(bases_, source);
  LoadPart(extras_, source);
  LoadPart(tail_, source);
  if ((link_flags_.num_1s() != 0) && tail_.empty()) {
    // A configuration word holds at most this many levels; deeper chains are malformed.
    MARISA_THROW_IF(level >= MARISA_MAX_NUM_TRIES, MARISA_FORMAT_ERROR);
    next_trie_.reset(new (std::nothrow) LoudsTrie);
    MARISA_THROW_IF(next_trie_.get() == NULL, MARISA_MEMORY_ERROR);
    next_trie_->load_(source, level + 1);
  }
  LoadPart(cache_, source);
  cache_mask_ = cache_.size() - 1;
  num_l1_nodes_ = LoadWord(source);
  config_.parse(static_cast<int>(LoadWord(source)));
}

void LoudsTrie::map_(io::Mapper& mapper, std::size_t level) { load_(mapper, level); }

void LoudsTrie::read_(io::Reader& reader, std::size_t level) { load_(reader, level); }

void LoudsTrie::write_(io::Writer& writer) const {
  louds_.write(writer);
  terminal_flags_.write(writer);
  link_flags_.write(writer);
  bases_.write(writer);
  extras_.write(writer);
  tail_.write(writer);
  if (next_trie_.get() != NULL) {
    next_trie_->write_(writer);
  }
  cache_.write(writer);
  writer.write(static_cast<std::uint32_t>(num_l1_nodes_));
  writer.write(static_cast<std::uint32_t>(config_.flags()));
}

// Checks, lowest level first, everything the searches rely on; see the header.
void LoudsTrie::validate(bool is_top) const {
  if (next_trie_.get() != NULL) {
    next_trie_->validate(false);
  }
  validate_louds(is_top);
  validate_links();
  validate_cache(is_top);
}

void LoudsTrie::validate_louds(bool is_top) const {
  MARISA_THROW_IF(!louds_.has_rank_index() || !louds_.has_select1_index(), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(is_top && !louds_.has_select0_index(), MARISA_FORMAT_ERROR);
  // "1 0", then one 1 bit per child and one 0 bit per node, then a final 0 bit.
  MARISA_THROW_IF((louds_.size() < 4) || ((louds_.size() % 2) != 0), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(!louds_[0] || louds_[1] || louds_[louds_.size() - 1], MARISA_FORMAT_ERROR);
  const std::size_t num_nodes = this->num_nodes();
  MARISA_THROW_IF(louds_.num_1s() != num_nodes, MARISA_FORMAT_ERROR);

  // Only the top level has keys; lower levels are reached through links alone.
  if (is_top) {
    MARISA_THROW_IF(!terminal_flags_.has_rank_index() || !terminal_flags_.has_select1_index(),
                    MARISA_FORMAT_ERROR);
    MARISA_THROW_IF(terminal_flags_.size() < num_nodes, MARISA_FORMAT_ERROR);
    MARISA_THROW_IF(terminal_flags_.rank1(num_nodes) != terminal_flags_.num_1s(),
                    MARISA_FORMAT_ERROR);
  }

  MARISA_THROW_IF(!link_flags_.has_rank_index(), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(link_flags_.size() < num_nodes, MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(link_flags_.rank1(num_nodes) != link_flags_.num_1s(), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(link_flags_[0], MARISA_FORMAT_ERROR);

  MARISA_THROW_IF(bases_.size() < num_nodes, MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(extras_.size() < link_flags_.num_1s(), MARISA_FORMAT_ERROR);

  std::size_t num_root_children = 0;
  MARISA_THROW_IF(!has_tree_shape(is_top, &num_root_children), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(num_l1_nodes_ != num_root_children, MARISA_FORMAT_ERROR);
}

// Walks the LOUDS bits once, 64 at a time. Every node's 1 bit must lie in the group of a node
// with a smaller id, so that every walk towards the root ends; and at the top level every node but
// the root that has no child must end a key, so that a predictive search finds a key below every
// node it enters.
bool LoudsTrie::has_tree_shape(bool is_top, std::size_t* num_root_children) const {
  const std::size_t num_nodes = this->num_nodes();
  const std::size_t num_units = louds_.num_units();
  std::size_t num_ones = 0;
  std::size_t num_zeros = 0;
  for (std::size_t u = 0; u < num_units; ++u) {
    const std::uint64_t bits = louds_.unit(u);
    // Node c is the c-th 1 bit; its parent is the number of 0 bits before it, less one. The
    // parent is smaller than c exactly when the bit's position is at most 2c.
    for (std::uint64_t ones = bits; ones != 0; ones &= ones - 1) {
      const std::size_t pos = (u * 64) + static_cast<std::size_t>(__builtin_ctzll(ones));
      if (pos > 2 * num_ones) {
        return false;
      }
      ++num_ones;
    }
    if (is_top) {
      // The k-th 0 bit opens the group of node k's children; followed by another 0 bit, the
      // group is empty and node k is a leaf. Bits past the size read as 0 and belong to no node.
      const std::uint64_t next_low = (u + 1 < num_units) ? (louds_.unit(u + 1) & 1) : 0;
      const std::uint64_t next_bits = (bits >> 1) | (next_low << 63);
      for (std::uint64_t zeros = ~bits; zeros != 0; zeros &= zeros - 1) {
        const std::uint64_t zero = zeros & (~zeros + 1);
        const std::size_t node_id = num_zeros++;
        if (((next_bits & zero) == 0) && (node_id != 0) && (node_id < num_nodes) &&
            !terminal_flags_[node_id]) {
          return false;
        }
      }
    }
  }
  // The root's children are the 1 bits between the first two 0 bits.
  std::size_t pos = 2;
  while (louds_[pos]) {
    ++pos;
  }
  *num_root_children = pos - 2;
  return true;
}

void LoudsTrie::validate_links() const {
  // Link flags past the last node are 0 (checked with the flags), so every 1 bit is a node's.
  std::size_t link_id = 0;
  for (std::size_t u = 0; u < link_flags_.num_units(); ++u) {
    for (std::uint64_t ones = link_flags_.unit(u); ones != 0; ones &= ones - 1) {
      const std::size_t node_id = (u * 64) + static_cast<std::size_t>(__builtin_ctzll(ones));
      const std::size_t link = get_link(node_id, link_id++);
      if (next_trie_.get() != NULL) {
        MARISA_THROW_IF((link == 0) || (link >= next_trie_->num_nodes()), MARISA_FORMAT_ERROR);
      } else {
        MARISA_THROW_IF(!tail_.is_label_offset(link), MARISA_FORMAT_ERROR);
      }
    }
  }
}

void LoudsTrie::validate_cache(bool is_top) const {
  const std::size_t cache_size = cache_.size();
  MARISA_THROW_IF((cache_size == 0) || ((cache_size & (cache_size - 1)) != 0),
                  MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(is_top && (cache_size < 256), MARISA_FORMAT_ERROR);
  const std::size_t num_nodes = this->num_nodes();
  for (std::size_t i = 0; i < cache_size; ++i) {
    const Cache entry = cache_[i];
    if ((entry.parent() == MARISA_UINT32_MAX) && (entry.child() == MARISA_UINT32_MAX)) {
      continue;
    }
    const std::size_t child = entry.child();
    MARISA_THROW_IF((child == 0) || (child >= num_nodes), MARISA_FORMAT_ERROR);
    MARISA_THROW_IF(entry.parent() != parent_of(child), MARISA_FORMAT_ERROR);
    MARISA_THROW_IF(entry.link() != cache_word_of(child), MARISA_FORMAT_ERROR);
    // A link whose extra reads as "no link" cannot be cached.
    MARISA_THROW_IF(link_flags_[child] && (entry.extra() == MARISA_INVALID_EXTRA),
                    MARISA_FORMAT_ERROR);
    const std::size_t expected_id =
        is_top ? get_cache_id(entry.parent(), static_cast<char>(first_label_byte(child)))
               : get_cache_id(child);
    MARISA_THROW_IF(i != expected_id, MARISA_FORMAT_ERROR);
  }
}

void LoudsTrie::set_max_key_length(std::size_t max_key_length) {
  max_key_length_ = max_key_length;
  if (next_trie_.get() != NULL) {
    next_trie_->set_max_key_length(max_key_length);
  }
}

std::size_t LoudsTrie::cache_word_of(std::size_t node_id) const {
  if (link_flags_[node_id]) {
    return get_link(node_id);
  }
  return bases_[node_id] | (static_cast<std::size_t>(MARISA_INVALID_EXTRA) << 8);
}

unsigned char LoudsTrie::first_label_byte(std::size_t node_id) const {
  if (!link_flags_[node_id]) {
    return bases_[node_id];
  }
  const std::size_t link = get_link(node_id);
  if (next_trie_.get() != NULL) {
    return next_trie_->first_label_byte(link);
  }
  return static_cast<unsigned char>(tail_[link]);
}

// ---------------------------------------------------------------------------------------------
// Searching

bool LoudsTrie::lookup(Agent& agent) const {
  const Query& query = agent.query();
  State& state = agent.state();
  state.lookup_init();
  // Keys are at most 0xFFFFFFFF bytes long, and query positions 32 bits wide.
  if (query.length() > MARISA_UINT32_MAX) {
    return false;
  }
  while (state.query_pos() < query.length()) {
    if (!find_child(agent)) {
      return false;
    }
  }
  if (!terminal_flags_[state.node_id()]) {
    return false;
  }
  agent.set_key(query.ptr(), query.length());
  agent.set_key(terminal_flags_.rank1(state.node_id()));
  return true;
}

void LoudsTrie::reverse_lookup(Agent& agent) const {
  MARISA_THROW_IF(agent.query().id() >= size(), MARISA_BOUND_ERROR);
  State& state = agent.state();
  state.reverse_lookup_init();
  state.set_node_id(terminal_flags_.select1(agent.query().id()));
  get_key(agent, state.node_id());
}

bool LoudsTrie::common_prefix_search(Agent& agent) const {
  const Query& query = agent.query();
  State& state = agent.state();
  if (state.status_code() == MARISA_STATUS_COMMON_PREFIX_SEARCH_DONE) {
    return false;
  }
  if (state.status_code() != MARISA_STATUS_IN_COMMON_PREFIX_SEARCH) {
    state.common_prefix_search_init();
    if (terminal_flags_[0]) {
      agent.set_key(query.ptr(), 0);
      agent.set_key(terminal_flags_.rank1(0));
      return true;
    }
  }
  // No key is longer than 0xFFFFFFFF bytes, so the rest of a longer query cannot matter.
  const std::size_t length = std::min<std::size_t>(query.length(), MARISA_UINT32_MAX);
  while (state.query_pos() < length) {
    if (!find_child(agent)) {
      break;
    }
    if (terminal_flags_[state.node_id()]) {
      agent.set_key(query.ptr(), state.query_pos());
      agent.set_key(terminal_flags_.rank1(state.node_id()));
      return true;
    }
  }
  state.set_status_code(MARISA_STATUS_COMMON_PREFIX_SEARCH_DONE);
  return false;
}

bool LoudsTrie::predictive_search(Agent& agent) const {
  State& state = agent.state();
  if (state.status_code() == MARISA_STATUS_PREDICTIVE_SEARCH_DONE) {
    return false;
  }
  if (state.status_code() != MARISA_STATUS_IN_PREDICTIVE_SEARCH) {
    if (start_predictive_search(agent)) {
      return true;
    }
    if (state.status_code() == MARISA_STATUS_PREDICTIVE_SEARCH_DONE) {
      return false;
    }
  }
  return next_predictive_key(agent);
}

// Moves to the node that the whole query leads to, with the key buffer holding the bytes up to
// there (the query, and the rest of a label the query ends in), and reports that node when it is
// a key. Sets the done status when no key begins with the query.
bool LoudsTrie::start_predictive_search(Agent& agent) const {
  const Query& query = agent.query();
  State& state = agent.state();
  vector::Vector<char>& key_buf = state.key_buf();
  if (state.status_code() == MARISA_STATUS_RESTORED) {
    MARISA_THROW_IF(state.query_pos() > agent.query().length(), MARISA_BOUND_ERROR);
    // A position saved from another trie must not lead outside this one.
    MARISA_THROW_IF(state.node_id() >= num_nodes(), MARISA_BOUND_ERROR);
    key_buf.resize(0);
    for (std::size_t i = 0; i < state.query_pos(); ++i) {
      key_buf.push_back(query[i]);
    }
  } else {
    key_buf.resize(0);
    key_buf.reserve(64);
    state.set_node_id(0);
    state.set_query_pos(0);
  }
  vector::Vector<History>& history = state.history();
  history.resize(0);
  history.reserve(4);
  state.set_history_pos(0);
  state.set_status_code(MARISA_STATUS_IN_PREDICTIVE_SEARCH);

  if (query.length() > MARISA_UINT32_MAX) {
    state.set_status_code(MARISA_STATUS_PREDICTIVE_SEARCH_DONE);
    return false;
  }
  while (state.query_pos() < query.length()) {
    if (!predictive_find_child(agent)) {
      state.set_status_code(MARISA_STATUS_PREDICTIVE_SEARCH_DONE);
      return false;
    }
  }

  History first;
  first.set_node_id(state.node_id());
  first.set_key_pos(key_buf.size());
  history.push_back(first);
  state.set_history_pos(1);

  if (terminal_flags_[state.node_id()]) {
    agent.set_key(key_buf.bytes(), key_buf.size());
    agent.set_key(terminal_flags_.rank1(state.node_id()));
    return true;
  }
  return false;
}

// Depth-first walk below the start node. Frame k of the history is the node being visited at
// depth k with the position of its next sibling's LOUDS bit; a frame is pushed when the walk goes
// down and popped when a node's children run out.
bool LoudsTrie::next_predictive_key(Agent& agent) const {
  State& state = agent.state();
  vector::Vector<char>& key_buf = state.key_buf();
  vector::Vector<History>& history = state.history();
  for (;;) {
    if (state.history_pos() == history.size()) {
      const History current = history.back();
      History next;
      next.set_louds_pos(louds_.select0(current.node_id()) + 1);
      next.set_node_id(next.louds_pos() - current.node_id() - 1);
      history.push_back(next);
    }

    History& next = history[state.history_pos()];
    const bool has_child = louds_[next.louds_pos()];
    next.set_louds_pos(next.louds_pos() + 1);
    if (has_child) {
      state.set_history_pos(state.history_pos() + 1);
      if (link_flags_[next.node_id()]) {
        next.set_link_id(update_link_id(next.link_id(), next.node_id()));
        restore(agent, get_link(next.node_id(), next.link_id()));
      } else {
        key_buf.push_back(static_cast<char>(bases_[next.node_id()]));
      }
      next.set_key_pos(key_buf.size());

      if (terminal_flags_[next.node_id()]) {
        if (next.key_id() == MARISA_INVALID_KEY_ID) {
          next.set_key_id(terminal_flags_.rank1(next.node_id()));
        } else {
          next.set_key_id(next.key_id() + 1);
        }
        agent.set_key(key_buf.bytes(), key_buf.size());
        agent.set_key(next.key_id());
        return true;
      }
    } else if (state.history_pos() != 1) {
      History& current = history[state.history_pos() - 1];
      current.set_node_id(current.node_id() + 1);
      const History prev = history[state.history_pos() - 2];
      key_buf.resize(prev.key_pos());
      // Drop the exhausted frame, so that the next descent pushes a fresh one.
      history.resize(state.history_pos());
      state.set_history_pos(state.history_pos() - 1);
    } else {
      state.set_status_code(MARISA_STATUS_PREDICTIVE_SEARCH_DONE);
      return false;
    }
  }
}

// Moves from the state's node to the child whose label matches the query at the state's query
// position. On failure after a partial match of a link label, the resume node names that link
// node, so that a longer query may continue inside the label.
//
// The cache is skipped when resuming (the resume node is the only candidate) and for a wildcard
// byte, which stands for the first child in sibling order rather than for a cached label.
bool LoudsTrie::find_child(Agent& agent) const {
  State& state = agent.state();
  const unsigned char label = static_cast<unsigned char>(agent.query()[state.query_pos()]);
  const bool resuming = state.resume_node() != MARISA_INVALID_NODE_ID;

  const Cache entry = cache_[get_cache_id(state.node_id(), static_cast<char>(label))];
  if (!resuming && !state.is_wildcard(label) && (state.node_id() == entry.parent())) {
    if (entry.extra() != MARISA_INVALID_EXTRA) {
      const std::size_t prev_query_pos = state.query_pos();
      if (!match(agent, entry.link())) {
        if (state.query_pos() != prev_query_pos) {
          state.set_resume_node(entry.child());
        }
        return false;
      }
    } else {
      state.set_query_pos(state.query_pos() + 1);
    }
    state.set_node_id(entry.child());
    state.set_resume_node(MARISA_INVALID_NODE_ID);
    return true;
  }

  std::size_t node_id;
  std::size_t louds_pos = 0;
  if (!resuming) {
    const std::size_t first_child_pos = louds_.select0(state.node_id()) + 1;
    if (!louds_[first_child_pos]) {
      return false;
    }
    node_id = first_child_pos - state.node_id() - 1;
    louds_pos = first_child_pos + 1;
  } else {
    node_id = state.resume_node();
  }

  std::size_t link_id = MARISA_INVALID_LINK_ID;
  for (;;) {
    state.set_node_id(node_id);
    if (link_flags_[node_id]) {
      link_id = update_link_id(link_id, node_id);
      const std::size_t prev_query_pos = state.query_pos();
      if (match(agent, get_link(node_id, link_id))) {
        state.set_resume_node(MARISA_INVALID_NODE_ID);
        return true;
      }
      if (state.query_pos() != prev_query_pos) {
        state.set_resume_node(node_id);
        return false;
      }
      if (resuming) {
        state.set_resume_node(MARISA_INVALID_NODE_ID);
        return false;
      }
    } else if ((bases_[node_id] == label) || state.is_wildcard(label)) {
      state.set_query_pos(state.query_pos() + 1);
      state.set_resume_node(MARISA_INVALID_NODE_ID);
      return true;
    }
    if (resuming || !louds_[louds_pos]) {
      return false;
    }
    ++node_id;
    ++louds_pos;
  }
}

// find_child for predictive search: no wildcard and no resume, and every matched byte (and the
// rest of a label the query ends in) goes to the key buffer.
bool LoudsTrie::predictive_find_child(Agent& agent) const {
  State& state = agent.state();
  const unsigned char label = static_cast<unsigned char>(agent.query()[state.query_pos()]);

  const Cache entry = cache_[get_cache_id(state.node_id(), static_cast<char>(label))];
  if (state.node_id() == entry.parent()) {
    if (entry.extra() != MARISA_INVALID_EXTRA) {
      if (!prefix_match(agent, entry.link())) {
        return false;
      }
    } else {
      state.key_buf().push_back(entry.label());
      state.set_query_pos(state.query_pos() + 1);
    }
    state.set_node_id(entry.child());
    return true;
  }

  const std::size_t first_child_pos = louds_.select0(state.node_id()) + 1;
  if (!louds_[first_child_pos]) {
    return false;
  }
  std::size_t node_id = first_child_pos - state.node_id() - 1;
  std::size_t louds_pos = first_child_pos + 1;
  std::size_t link_id = MARISA_INVALID_LINK_ID;
  for (;;) {
    state.set_node_id(node_id);
    if (link_flags_[node_id]) {
      link_id = update_link_id(link_id, node_id);
      const std::size_t prev_query_pos = state.query_pos();
      if (prefix_match(agent, get_link(node_id, link_id))) {
        return true;
      }
      if (state.query_pos() != prev_query_pos) {
        return false;
      }
    } else if (bases_[node_id] == label) {
      state.key_buf().push_back(static_cast<char>(label));
      state.set_query_pos(state.query_pos() + 1);
      return true;
    }
    if (!louds_[louds_pos]) {
      return false;
    }
    ++node_id;
    ++louds_pos;
  }
}

void LoudsTrie::restore(Agent& agent, std::size_t link) const {
  if (next_trie_.get() != NULL) {
    next_trie_->restore_(agent, link);
  } else {
    tail_.restore(agent, link);
  }
  MARISA_THROW_IF(agent.state().key_buf().size() > max_key_length_, MARISA_FORMAT_ERROR);
}

bool LoudsTrie::match(Agent& agent, std::size_t link) const {
  if (next_trie_.get() != NULL) {
    return next_trie_->match_(agent, link);
  }
  return tail_.match(agent, link);
}

bool LoudsTrie::prefix_match(Agent& agent, std::size_t link) const {
  if (next_trie_.get() != NULL) {
    return next_trie_->prefix_match_(agent, link);
  }
  return tail_.prefix_match(agent, link);
}

// Lower levels: the label of a link is the string spelled from its node up to the root.
void LoudsTrie::restore_(Agent& agent, std::size_t node_id) const {
  vector::Vector<char>& key_buf = agent.state().key_buf();
  for (;;) {
    const Cache entry = cache_[get_cache_id(node_id)];
    if (node_id == entry.child()) {
      if (entry.extra() != MARISA_INVALID_EXTRA) {
        restore(agent, entry.link());
      } else {
        key_buf.push_back(entry.label());
      }
      node_id = entry.parent();
      if (node_id == 0) {
        return;
      }
      continue;
    }
    if (link_flags_[node_id]) {
      restore(agent, get_link(node_id));
    } else {
      key_buf.push_back(static_cast<char>(bases_[node_id]));
    }
    if (node_id <= num_l1_nodes_) {
      return;
    }
    node_id = parent_of(node_id);
  }
}

bool LoudsTrie::match_(Agent& agent, std::size_t node_id) const {
  State& state = agent.state();
  const Query& query = agent.query();
  for (;;) {
    const Cache entry = cache_[get_cache_id(node_id)];
    const unsigned char byte = static_cast<unsigned char>(query[state.query_pos()]);
    if (node_id == entry.child()) {
      if (entry.extra() != MARISA_INVALID_EXTRA) {
        if (!match(agent, entry.link())) {
          return false;
        }
      } else if ((entry.base() == byte) || state.is_wildcard(byte)) {
        state.set_query_pos(state.query_pos() + 1);
      } else {
        return false;
      }
      node_id = entry.parent();
      if (node_id == 0) {
        return true;
      }
    } else {
      if (link_flags_[node_id]) {
        if (!match(agent, get_link(node_id))) {
          return false;
        }
      } else if ((bases_[node_id] == byte) || state.is_wildcard(byte)) {
        state.set_query_pos(state.query_pos() + 1);
      } else {
        return false;
      }
      if (node_id <= num_l1_nodes_) {
        return true;
      }
      node_id = parent_of(node_id);
    }
    if (state.query_pos() >= query.length()) {
      return false;
    }
  }
}

bool LoudsTrie::prefix_match_(Agent& agent, std::size_t node_id) const {
  State& state = agent.state();
  const Query& query = agent.query();
  vector::Vector<char>& key_buf = state.key_buf();
  for (;;) {
    const Cache entry = cache_[get_cache_id(node_id)];
    const unsigned char byte = static_cast<unsigned char>(query[state.query_pos()]);
    if (node_id == entry.child()) {
      if (entry.extra() != MARISA_INVALID_EXTRA) {
        if (!prefix_match(agent, entry.link())) {
          return false;
        }
      } else if (entry.base() == byte) {
        key_buf.push_back(entry.label());
        state.set_query_pos(state.query_pos() + 1);
      } else {
        return false;
      }
      node_id = entry.parent();
      if (node_id == 0) {
        return true;
      }
    } else {
      if (link_flags_[node_id]) {
        if (!prefix_match(agent, get_link(node_id))) {
          return false;
        }
      } else if (bases_[node_id] == byte) {
        key_buf.push_back(static_cast<char>(byte));
        state.set_query_pos(state.query_pos() + 1);
      } else {
        return false;
      }
      if (node_id <= num_l1_nodes_) {
        return true;
      }
      node_id = parent_of(node_id);
    }
    if (state.query_pos() >= query.length()) {
      // The query ended inside the label: complete it.
      restore_(agent, node_id);
      return true;
    }
  }
}

// Top level: walks from the node up to the root, collecting labels backwards.
void LoudsTrie::get_key(Agent& agent, std::size_t node_id) const {
  vector::Vector<char>& key_buf = agent.state().key_buf();
  if (node_id != 0) {
    for (;;) {
      if (link_flags_[node_id]) {
        const std::size_t prev_key_pos = key_buf.size();
        restore(agent, get_link(node_id));
        std::reverse(key_buf.begin() + prev_key_pos, key_buf.end());
      } else {
        key_buf.push_back(static_cast<char>(bases_[node_id]));
      }
      if (node_id <= num_l1_nodes_) {
        break;
      }
      node_id = parent_of(node_id);
    }
    std::reverse(key_buf.begin(), key_buf.end());
  }
  agent.set_key(key_buf.bytes(), key_buf.size());
  agent.set_key(agent.query().id());
}

// The label of the edge into the node (nothing for the root).
void LoudsTrie::get_edge(Agent& agent, std::size_t node_id) const {
  vector::Vector<char>& key_buf = agent.state().key_buf();
  if (node_id != 0) {
    if (link_flags_[node_id]) {
      restore(agent, get_link(node_id));
    } else {
      key_buf.push_back(static_cast<char>(bases_[node_id]));
    }
  }
  agent.set_key(key_buf.bytes(), key_buf.size());
  agent.set_key(agent.query().id());
}

bool LoudsTrie::is_searchable_state(const Agent& agent) const {
  const State& state = agent.state();
  const std::size_t resume = state.resume_node();
  return (state.node_id() < num_nodes()) && (state.query_pos() <= agent.query().length()) &&
         ((resume == MARISA_INVALID_NODE_ID) || (resume < num_nodes()));
}

// Starts a resumable search unless one is running: from the restored position, or from the root.
// False when the search cannot run (a restored position outside the trie, or a query longer than
// query positions can count).
static bool StartIncrementalLookup(Agent& agent) {
  State& state = agent.state();
  if (state.status_code() != MARISA_STATUS_IN_INCREMENTAL_LOOKUP) {
    if (state.status_code() != MARISA_STATUS_RESTORED) {
      state.lookup_init();
    }
    state.set_status_code(MARISA_STATUS_IN_INCREMENTAL_LOOKUP);
    state.set_child_cursor(MARISA_INVALID_NODE_ID);
  }
  return agent.query().length() <= MARISA_UINT32_MAX;
}

int LoudsTrie::incremental_lookup(Agent& agent) const {
  if (!StartIncrementalLookup(agent) || empty() || !is_searchable_state(agent)) {
    return 2;
  }
  return incremental_lookup_internal(agent);
}

int LoudsTrie::incremental_lookup_internal(Agent& agent) const {
  State& state = agent.state();
  const Query& query = agent.query();
  for (;;) {
    const std::size_t node_id = state.node_id();
    const std::size_t query_pos = state.query_pos();
    if (query_pos >= query.length()) {
      if (!terminal_flags_[node_id]) {
        return 1;
      }
      agent.set_key(query.ptr(), query.length());
      agent.set_key(terminal_flags_.rank1(node_id));
      return 0;
    }
    if (!find_child(agent)) {
      const std::size_t reached = state.query_pos();
      state.set_node_id(node_id);
      state.set_query_pos(query_pos);
      // Ending inside a label leaves the resume node on its link node for a longer query.
      return (reached == query.length()) ? 1 : 2;
    }
  }
}

int LoudsTrie::incremental_lookup_with_wildcard(Agent& agent) const {
  State& state = agent.state();
  if (state.status_code() == MARISA_STATUS_INCREMENTAL_LOOKUP_DONE) {
    return 2;
  }
  if (!StartIncrementalLookup(agent) || empty() || !is_searchable_state(agent)) {
    state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
    return 2;
  }
  const Query& query = agent.query();
  if ((query.length() == 0) ||
      !state.is_wildcard(static_cast<unsigned char>(query[query.length() - 1]))) {
    state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
    return incremental_lookup_internal(agent);
  }
  if (state.child_cursor() != MARISA_INVALID_NODE_ID) {
    return next_wildcard_child(agent);
  }
  return first_wildcard_child(agent);
}

// Walks the query up to its last byte, the wildcard, and reports the first child that the
// wildcard stands for; the history position then holds that child's LOUDS bit.
int LoudsTrie::first_wildcard_child(Agent& agent) const {
  State& state = agent.state();
  const Query& query = agent.query();
  std::size_t child;
  for (;;) {
    const std::size_t node_id = state.node_id();
    const std::size_t query_pos = state.query_pos();
    if (query_pos >= query.length()) {
      // Only a restored position at the query's end gets here: the wildcard lies behind it.
      state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
      return 2;
    }
    if (find_child(agent)) {
      if (state.query_pos() < query.length()) {
        continue;
      }
      state.set_resume_node(MARISA_INVALID_NODE_ID);
      if (link_flags_[state.node_id()]) {
        // A link label ended with the wildcard: this node is the only match.
        state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
        if (!terminal_flags_[state.node_id()]) {
          return 1;
        }
        agent.set_key(query.ptr(), query.length());
        agent.set_key(terminal_flags_.rank1(state.node_id()));
        return 0;
      }
      child = state.node_id();
      break;
    }
    const std::size_t reached = state.query_pos();
    state.set_node_id(node_id);
    state.set_query_pos(query_pos);
    if (reached != query.length()) {
      state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
      return 2;
    }
    if (reached - query_pos >= 2) {
      // The wildcard lies inside a link label: it stands for one byte of it only.
      state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
      return 1;
    }
    // The wildcard matched the first byte of a link label that goes on.
    child = state.resume_node();
    if (child >= num_nodes()) {
      state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
      return 2;
    }
    break;
  }
  state.set_history_pos(louds_.select1(child));
  state.set_child_cursor(child);
  return report_wildcard_child(agent, child);
}

int LoudsTrie::next_wildcard_child(Agent& agent) const {
  State& state = agent.state();
  const std::size_t louds_pos = state.history_pos() + 1;
  const std::size_t child = state.child_cursor() + 1;
  // The cursor is this search's own, but an agent may have been moved between tries.
  if ((louds_pos >= louds_.size()) || (child >= num_nodes()) || !louds_[louds_pos]) {
    state.set_status_code(MARISA_STATUS_INCREMENTAL_LOOKUP_DONE);
    return 2;
  }
  state.set_history_pos(louds_pos);
  state.set_child_cursor(child);
  return report_wildcard_child(agent, child);
}

// A plain child becomes the search position; a link child is reported as a position inside its
// label (its parent, the wildcard's query position and the link node to resume), so that a later
// incremental lookup matches the whole label with the wildcard standing for its first byte.
int LoudsTrie::report_wildcard_child(Agent& agent, std::size_t child) const {
  State& state = agent.state();
  const Query& query = agent.query();
  if (link_flags_[child]) {
    state.set_node_id(parent_of(child));
    state.set_query_pos(query.length() - 1);
    state.set_resume_node(child);
    return 1;
  }
  state.set_node_id(child);
  state.set_query_pos(query.length());
  state.set_resume_node(MARISA_INVALID_NODE_ID);
  if (!terminal_flags_[child]) {
    return 1;
  }
  agent.set_key(query.ptr(), query.length());
  agent.set_key(terminal_flags_.rank1(child));
  return 0;
}

bool LoudsTrie::traverse_by_node_id(Agent& agent) const {
  State& state = agent.state();
  if (state.status_code() == MARISA_STATUS_IN_CHILD_TRAVERSAL) {
    state.key_buf().clear();
    const std::size_t child = state.node_id() + 1;
    const std::size_t louds_pos = state.child_cursor() + 1;
    // The cursor is this search's own, but an agent may have been moved between tries.
    if ((louds_pos >= louds_.size()) || (child >= num_nodes()) || !louds_[louds_pos]) {
      state.set_status_code(MARISA_STATUS_CHILD_TRAVERSAL_DONE);
      return false;
    }
    state.set_node_id(child);
    state.set_child_cursor(louds_pos);
  } else {
    const std::size_t parent = agent.query().id();
    if ((state.status_code() == MARISA_STATUS_CHILD_TRAVERSAL_DONE) || (parent >= num_nodes())) {
      return false;
    }
    state.reverse_lookup_init();
    const std::size_t first_child_pos = louds_.select0(parent) + 1;
    if (!louds_[first_child_pos]) {
      state.set_status_code(MARISA_STATUS_CHILD_TRAVERSAL_DONE);
      return false;
    }
    state.set_node_id(first_child_pos - parent - 1);
    state.set_status_code(MARISA_STATUS_IN_CHILD_TRAVERSAL);
    state.set_child_cursor(first_child_pos);
  }
  get_edge(agent, state.node_id());
  return true;
}

bool LoudsTrie::reverse_lookup_by_node_id(Agent& agent) const {
  const std::size_t node_id = agent.query().id();
  if (node_id >= num_nodes()) {
    return false;
  }
  agent.state().reverse_lookup_init();
  switch (agent.reverse_lookup_type()) {
    case MARISA_REVERSE_LOOKUP_EDGE:
      get_edge(agent, node_id);
      return true;
    case MARISA_REVERSE_LOOKUP_KEY:
      get_key(agent, node_id);
      return true;
  }
  return false;
}

bool LoudsTrie::lookup_key_id_by_node_id(Agent& agent) const {
  const std::size_t node_id = agent.query().id();
  if ((node_id >= num_nodes()) || !terminal_flags_[node_id]) {
    return false;
  }
  agent.set_key(terminal_flags_.rank1(node_id));
  return true;
}

std::size_t LoudsTrie::update_link_id(std::size_t link_id, std::size_t node_id) const {
  return (link_id == MARISA_INVALID_LINK_ID) ? link_flags_.rank1(node_id) : (link_id + 1);
}

// ---------------------------------------------------------------------------------------------
// Sizes and ownership

std::size_t LoudsTrie::total_size() const {
  return louds_.total_size() + terminal_flags_.total_size() + link_flags_.total_size() +
         bases_.total_size() + extras_.total_size() + tail_.total_size() +
         ((next_trie_.get() != NULL) ? next_trie_->total_size() : 0) + cache_.total_size();
}

std::size_t LoudsTrie::io_size() const {
  return Header().io_size() + louds_.io_size() + terminal_flags_.io_size() +
         link_flags_.io_size() + bases_.io_size() + extras_.io_size() + tail_.io_size() +
         ((next_trie_.get() != NULL) ? (next_trie_->io_size() - Header().io_size()) : 0) +
         cache_.io_size() + (sizeof(std::uint32_t) * 2);
}

void LoudsTrie::clear() {
  LoudsTrie().swap(*this);
}

void LoudsTrie::swap(LoudsTrie& rhs) {
  louds_.swap(rhs.louds_);
  terminal_flags_.swap(rhs.terminal_flags_);
  link_flags_.swap(rhs.link_flags_);
  bases_.swap(rhs.bases_);
  extras_.swap(rhs.extras_);
  tail_.swap(rhs.tail_);
  next_trie_.swap(rhs.next_trie_);
  cache_.swap(rhs.cache_);
  std::swap(cache_mask_, rhs.cache_mask_);
  std::swap(num_l1_nodes_, rhs.num_l1_nodes_);
  config_.swap(rhs.config_);
  mapper_.swap(rhs.mapper_);
  std::swap(max_key_length_, rhs.max_key_length_);
}

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
