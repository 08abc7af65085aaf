// One level of a succinct trie, and through its next levels the whole trie.
//
// A level is a LOUDS tree: nodes numbered in breadth-first order, the LOUDS bits giving parents
// and children, a terminal flag per node (the key id of a key is the rank of its node's flag), and
// per node the label byte of the edge into it. An edge label longer than one byte is a link: a node
// id of the next level, which stores the label reversed as one of its keys, or, at the last level,
// the offset of the label in the tail. A transition cache lets the top level find a child, and a
// lower level a parent, without walking the LOUDS bits.
//
// Loading (`map`, `read`) checks the whole structure before it is used: every bit vector index
// against its bits, the LOUDS shape (each node's parent has a smaller id; at the top level every
// node other than the root without children ends a key), the sizes of the per-node arrays, every
// link and every cache entry. A malformed image fails with MARISA_FORMAT_ERROR instead of being searched, so searches on
// a loaded trie read only inside the image and always end. Keys restored from a loaded image are
// at most as long as the image; a longer one can only come from a malformed image and fails the
// search with MARISA_FORMAT_ERROR.
//
// Searches are const and may run on several threads at once, each with its own agent; building,
// loading, `clear` and `swap` need exclusive access. Searches never allocate once the agent's state
// exists and its buffers have grown.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_LOUDS_TRIE_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_LOUDS_TRIE_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/grimoire/trie/cache.h"
#include "i18n/input/engine/marisa/grimoire/trie/config.h"
#include "i18n/input/engine/marisa/grimoire/trie/key.h"
#include "i18n/input/engine/marisa/grimoire/trie/tail.h"
#include "i18n/input/engine/marisa/grimoire/vector/bit_vector.h"
#include "i18n/input/engine/marisa/grimoire/vector/flat_vector.h"
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/scoped_ptr.h"

namespace marisa {
namespace grimoire {
namespace trie {

class LoudsTrie {
 public:
  LoudsTrie();
  ~LoudsTrie();
  LoudsTrie(const LoudsTrie&) = delete;
  LoudsTrie& operator=(const LoudsTrie&) = delete;

  // Builds the level chain from `keyset` and writes every key's id into its record. Throws
  // MARISA_CODE_ERROR for an undefined configuration and MARISA_MEMORY_ERROR or MARISA_SIZE_ERROR
  // when the keys do not fit; on failure the trie is unchanged.
  void build(Keyset& keyset, int config_flags);

  // Checks the header and maps the level chain in place, then takes over `mapper` (which keeps a
  // file map alive). Throws MARISA_FORMAT_ERROR for a bad header or a malformed image, the
  // mapper's errors for a short one, MARISA_CODE_ERROR for a bad configuration word and
  // MARISA_MEMORY_ERROR; on failure the trie is unchanged.
  void map(io::Mapper& mapper);
  // The same through a reader, into owned memory.
  void read(io::Reader& reader);
  // Writes the header and the level chain.
  void write(io::Writer& writer) const;

  // Exact lookup of the agent's query; on success the agent's key is the query with its key id.
  bool lookup(Agent& agent) const;
  // Puts the key whose id is the agent's query id into the agent's key. Throws MARISA_BOUND_ERROR
  // when the id is not below size().
  void reverse_lookup(Agent& agent) const;
  // Each call gives the next key that is a prefix of the query, shortest first; false when none
  // is left.
  bool common_prefix_search(Agent& agent) const;
  // Each call gives the next key that begins with the query, depth first in node order; false
  // when none is left. After `Agent::restore_state` it continues from the restored position
  // (MARISA_BOUND_ERROR when that position lies past the query's end).
  bool predictive_search(Agent& agent) const;

  // Resumable searches; they answer 0 (the query so far is a key: the agent's key is the query
  // and its id), 1 (the query leads further into the trie or ends inside a label) or 2 (no key
  // begins with the query, or nothing is left to report). They continue from a position that
  // `Agent::restore_state` set; a restored node, resume node or query position that lies outside
  // this trie or past the query answers 2 without reading the trie.
  //
  // Extends the search as the query grows.
  int incremental_lookup(Agent& agent) const;
  // The last query byte is the wildcard: each call reports the next child the wildcard stands
  // for (a plain child as its node, a link child as a position inside its label), then 2. A query
  // whose last byte is not the wildcard (or an empty one) answers like `incremental_lookup` once,
  // then 2.
  int incremental_lookup_with_wildcard(Agent& agent) const;
  // Each call gives the next child of node `agent.query().id()`: the agent's key is the label of
  // the edge into it, the state's node id the child. False once no child is left, and for a node
  // id not below num_nodes().
  bool traverse_by_node_id(Agent& agent) const;
  // The label into node `agent.query().id()` or the whole key up to it, as the agent's reverse
  // lookup type says; false for a node id not below num_nodes() or an unknown type.
  bool reverse_lookup_by_node_id(Agent& agent) const;
  // Sets the agent's key id to the key ending at node `agent.query().id()`; false when the node
  // is out of range or ends no key. Uses no state.
  bool lookup_key_id_by_node_id(Agent& agent) const;

  std::size_t num_tries() const { return config_.num_tries(); }
  std::size_t num_keys() const { return size(); }
  std::size_t num_nodes() const { return (louds_.size() < 2) ? 0 : (louds_.size() / 2) - 1; }

  CacheLevel cache_level() const { return config_.cache_level(); }
  TailMode tail_mode() const { return config_.tail_mode(); }
  NodeOrder node_order() const { return config_.node_order(); }

  bool empty() const { return size() == 0; }
  std::size_t size() const { return terminal_flags_.num_1s(); }
  std::size_t total_size() const;
  std::size_t io_size() const;

  void clear();
  void swap(LoudsTrie& rhs);

 private:
  // Building.
  void build_(Keyset& keyset, const Config& config);
  template <typename T>
  void build_trie(vector::Vector<T>& keys, vector::Vector<std::uint32_t>* terminals,
                  const Config& config, std::size_t trie_id);
  template <typename T>
  void build_current_trie(vector::Vector<T>& keys, vector::Vector<std::uint32_t>* terminals,
                          const Config& config, std::size_t trie_id);
  template <typename T>
  void build_terminals(const vector::Vector<T>& keys,
                       vector::Vector<std::uint32_t>* terminals) const;
  void build_next_trie(vector::Vector<Key>& keys, vector::Vector<std::uint32_t>* terminals,
                       const Config& config, std::size_t trie_id);
  void build_next_trie(vector::Vector<ReverseKey>& keys, vector::Vector<std::uint32_t>* terminals,
                       const Config& config, std::size_t trie_id);
  void build_terminal_flags(Keyset& keyset, const vector::Vector<std::uint32_t>& terminals);
  void reserve_cache(const Config& config, std::size_t trie_id, std::size_t num_keys);
  template <typename T>
  void cache(std::size_t parent, std::size_t child, float weight, char label);
  void fill_cache();

  // Loading. `level` is 1 for the top level.
  void map_(io::Mapper& mapper, std::size_t level);
  void read_(io::Reader& reader, std::size_t level);
  template <typename Source>
  void load_(Source& source, std::size_t level);
  void write_(io::Writer& writer) const;
  void validate(bool is_top) const;
  void validate_louds(bool is_top) const;
  bool has_tree_shape(bool is_top, std::size_t* num_root_children) const;
  void validate_links() const;
  void validate_cache(bool is_top) const;
  void set_max_key_length(std::size_t max_key_length);

  // Searching.
  bool find_child(Agent& agent) const;
  bool predictive_find_child(Agent& agent) const;
  bool start_predictive_search(Agent& agent) const;
  bool next_predictive_key(Agent& agent) const;
  void restore(Agent& agent, std::size_t link) const;
  bool match(Agent& agent, std::size_t link) const;
  bool prefix_match(Agent& agent, std::size_t link) const;
  void restore_(Agent& agent, std::size_t node_id) const;
  bool match_(Agent& agent, std::size_t node_id) const;
  bool prefix_match_(Agent& agent, std::size_t node_id) const;
  void get_key(Agent& agent, std::size_t node_id) const;
  void get_edge(Agent& agent, std::size_t node_id) const;
  int incremental_lookup_internal(Agent& agent) const;
  // Whether a restored position may be searched: node and resume node inside the trie, query
  // position inside the query.
  bool is_searchable_state(const Agent& agent) const;
  int first_wildcard_child(Agent& agent) const;
  int next_wildcard_child(Agent& agent) const;
  int report_wildcard_child(Agent& agent, std::size_t child) const;

  // The parent of node `node_id` (not the root).
  std::size_t parent_of(std::size_t node_id) const {
    return louds_.select1(node_id) - node_id - 1;
  }
  std::size_t get_cache_id(std::size_t node_id, char label) const {
    return (node_id ^ (node_id << 5) ^ static_cast<unsigned char>(label)) & cache_mask_;
  }
  std::size_t get_cache_id(std::size_t node_id) const { return node_id & cache_mask_; }
  std::size_t get_link(std::size_t node_id) const {
    return bases_[node_id] | (static_cast<std::size_t>(extras_[link_flags_.rank1(node_id)]) << 8);
  }
  std::size_t get_link(std::size_t node_id, std::size_t link_id) const {
    return bases_[node_id] | (static_cast<std::size_t>(extras_[link_id]) << 8);
  }
  std::size_t update_link_id(std::size_t link_id, std::size_t node_id) const;
  // The link word a built cache holds for node `node_id`.
  std::size_t cache_word_of(std::size_t node_id) const;
  // The first byte of the label of the edge into node `node_id`.
  unsigned char first_label_byte(std::size_t node_id) const;

  vector::BitVector louds_;
  vector::BitVector terminal_flags_;
  vector::BitVector link_flags_;
  vector::Vector<unsigned char> bases_;
  vector::FlatVector extras_;
  Tail tail_;
  scoped_ptr<LoudsTrie> next_trie_;
  vector::Vector<Cache> cache_;
  std::size_t cache_mask_;
  std::size_t num_l1_nodes_;
  Config config_;
  io::Mapper mapper_;
  // Restored keys longer than this come from a malformed image.
  std::size_t max_key_length_;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_LOUDS_TRIE_H_
