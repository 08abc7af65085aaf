// A succinct trie: a read-only set of byte-string keys with dense key ids, searched through an
// agent.
//
// A trie is built from a `Keyset` or loaded from an image: `map` uses an image that lies in memory
// in place (no copy, any alignment; the memory must stay alive and unchanged while the trie uses
// it), `mmap` maps a file, `load`/`read` copy an image from a file or a descriptor. Key ids run
// from 0 to size() - 1. Loading checks the whole image first: a malformed image of any content
// fails with a `marisa::Exception` and is never searched, and every loading operation that fails
// leaves the trie as it was.
//
//   marisa::Trie trie;
//   trie.map(data, size);                     // throws marisa::Exception on a bad image
//   marisa::Agent agent;
//   agent.set_query(word.data(), word.size());
//   if (trie.lookup(agent)) id = agent.key().id();
//   agent.set_query(id);
//   trie.reverse_lookup(agent);                // agent.key() now holds the key's bytes
//
// Which calls throw (`marisa::Exception`, see exception.h):
//   - every search, `save`, `write` and size query on a trie that was never built or loaded, or
//     was cleared: MARISA_STATE_ERROR;
//   - `build`: MARISA_CODE_ERROR (undefined configuration), MARISA_MEMORY_ERROR,
//     MARISA_SIZE_ERROR;
//   - `map`, `mmap`, `load`, `read`: MARISA_NULL_ERROR and MARISA_CODE_ERROR (bad arguments),
//     MARISA_IO_ERROR (cannot open, or the image is too short), MARISA_FORMAT_ERROR (bad header or
//     malformed image), MARISA_CODE_ERROR (undefined configuration word in the image),
//     MARISA_MEMORY_ERROR;
//   - `save`, `write`: MARISA_NULL_ERROR, MARISA_CODE_ERROR, MARISA_IO_ERROR;
//   - `reverse_lookup`: MARISA_BOUND_ERROR for a key id not below size();
//   - `predictive_search` after `Agent::restore_state`: MARISA_BOUND_ERROR for a position past the
//     query or outside the trie;
//   - a search that restores a key longer than the image it came from (only a malformed image
//     holds one): MARISA_FORMAT_ERROR.
// A search that finds nothing answers false; `lookup` allocates nothing once the agent's state
// exists.
//
// Thread safety: a built or loaded trie may be searched from any number of threads at once, each
// with its own agent. Building, loading, `clear` and `swap` need exclusive access. An agent that is
// in the middle of a common-prefix or predictive search must continue it on the same trie (start a
// new search with `Agent::set_query` before using the agent on another trie).
#ifndef I18N_INPUT_ENGINE_MARISA_TRIE_H_
#define I18N_INPUT_ENGINE_MARISA_TRIE_H_

#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>

#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/scoped_ptr.h"

namespace marisa {
namespace grimoire {
namespace trie {
class LoudsTrie;
}  // namespace trie
}  // namespace grimoire

class Trie {
  friend class TrieIO;

 public:
  Trie();
  ~Trie();
  Trie(const Trie&) = delete;
  Trie& operator=(const Trie&) = delete;

  // Builds the trie from `keyset` with the configuration word `config_flags` (0 for the defaults:
  // 3 levels, normal cache, text tail, weight order) and writes each key's id into its record.
  void build(Keyset& keyset, int config_flags = 0);

  // Maps the file read-only; the trie keeps the map.
  void mmap(const char* filename);
  // Uses the image of `size` bytes at `ptr` in place.
  void map(const void* ptr, std::size_t size);
  // Copies the image from a file or a descriptor.
  void load(const char* filename);
  void read(int fd);

  // Writes the image to a file or a descriptor.
  void save(const char* filename) const;
  void write(int fd) const;

  // Exact lookup of the agent's query; on success the agent's key is the query and its id.
  bool lookup(Agent& agent) const;
  // The key whose id is the agent's query id, into the agent's key.
  void reverse_lookup(Agent& agent) const;
  // Each call gives the next key that is a prefix of the query, shortest first.
  bool common_prefix_search(Agent& agent) const;
  // Each call gives the next key that begins with the query.
  bool predictive_search(Agent& agent) const;

  // Resumable searches, continued from a position saved with `Agent::store_state` and set again
  // with `Agent::restore_state` after the longer query. They answer 0 (the query so far is a key:
  // the agent's key is the query and its id), 1 (the query leads further, or ends inside a
  // multi-byte label) or 2 (no key begins with the query, or nothing is left to report). A
  // restored position that lies outside this trie or past the query answers 2.
  int incremental_lookup(Agent& agent) const;
  // With the state's wildcard byte as the query's last byte, each call reports the next child the
  // wildcard stands for, then 2; without it, answers like `incremental_lookup` once, then 2.
  int incremental_lookup_with_wildcard(Agent& agent) const;

  // Walking by LOUDS node id (the query id; the root is 0). Each `traverse_by_node_id` call gives
  // the next child: the agent's key is the edge label, `agent.state().node_id()` the child.
  // `reverse_lookup_by_node_id` gives the edge label or the whole key up to the node, as the
  // agent's reverse lookup type says; `lookup_key_id_by_node_id` sets the key id of the key
  // ending at the node. All three answer false for a node id not below num_nodes().
  bool traverse_by_node_id(Agent& agent) const;
  bool reverse_lookup_by_node_id(Agent& agent) const;
  bool lookup_key_id_by_node_id(Agent& agent) const;

  std::size_t num_tries() const;
  std::size_t num_keys() const;
  std::size_t num_nodes() const;
  TailMode tail_mode() const;
  NodeOrder node_order() const;
  bool empty() const;
  // The number of keys.
  std::size_t size() const;
  // Bytes of the arrays in memory, and bytes of the image.
  std::size_t total_size() const;
  std::size_t io_size() const;

  // Drops the trie; it must be built or loaded again before use.
  void clear();
  void swap(Trie& rhs);

 private:
  // The agent's state, created on the agent's first search.
  static void prepare(Agent& agent);

  scoped_ptr<grimoire::trie::LoudsTrie> trie_;
};

// Reading and writing whole tries through C and C++ streams; the image is the one of load/save.
class TrieIO {
 public:
  static void fread(std::FILE* file, Trie* trie);
  static void fwrite(std::FILE* file, const Trie& trie);
  static std::istream& read(std::istream& stream, Trie* trie);
  static std::ostream& write(std::ostream& stream, const Trie& trie);
};

// Throw MARISA_NULL_ERROR for a null file or trie, MARISA_STATE_ERROR when writing a trie that was
// never built or loaded, and the errors of `load`/`save`. A failed read leaves the trie as it was.
void fread(std::FILE* file, Trie* trie);
void fwrite(std::FILE* file, const Trie& trie);
std::istream& read(std::istream& stream, Trie* trie);
std::ostream& write(std::ostream& stream, const Trie& trie);
std::istream& operator>>(std::istream& stream, Trie& trie);
std::ostream& operator<<(std::ostream& stream, const Trie& trie);

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_TRIE_H_
