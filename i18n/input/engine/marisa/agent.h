// The handle through which every search of the succinct trie store runs.
//
// An agent carries the query, receives the key that a search found, and owns the search state that
// lets a search resume where its previous call stopped (common-prefix and predictive searches hand
// out one key per call). The state is created by the first search and then reused, so repeated
// searches on one agent do not allocate once its buffers have grown.
//
// An agent belongs to one thread at a time; any number of agents may search one trie at once.
// A found key points into the agent's query or into the agent's key buffer and stays valid until
// the next call on the agent; the query's bytes belong to the caller, who keeps them alive while
// searching.
#ifndef I18N_INPUT_ENGINE_MARISA_AGENT_H_
#define I18N_INPUT_ENGINE_MARISA_AGENT_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/key.h"
#include "i18n/input/engine/marisa/query.h"
#include "i18n/input/engine/marisa/scoped_ptr.h"

namespace marisa {
namespace grimoire {
namespace trie {
class State;
}  // namespace trie
}  // namespace grimoire

class Agent {
 public:
  // A saved search position: valid only for the same trie, and only while the new query begins
  // with the bytes that the saved query position counts. The resume node holds a 32-bit value
  // zero-extended, so "none" is 0xFFFFFFFF.
  struct StateData {
    std::size_t node_id;
    std::size_t query_pos;
    std::size_t resume_node;
    std::uint32_t wildcard_byte;
  };

  Agent();
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  const Query& query() const { return query_; }
  const Key& key() const { return key_; }
  ReverseLookupType reverse_lookup_type() const { return reverse_lookup_type_; }

  // Each setter makes the next search start afresh (the state's status becomes ready); nothing
  // else of the state changes. Throws MARISA_NULL_ERROR for a null string, or a null pointer with
  // a non-zero length.
  void set_query(const char* str);
  void set_query(const char* ptr, std::size_t length);
  // Sets only the query id (a key id for `Trie::reverse_lookup`).
  void set_query(std::size_t id);
  void set_reverse_lookup_type(ReverseLookupType type);

  // Used by the searches to report what they found.
  void set_key(const char* ptr, std::size_t length) { key_.set_str(ptr, length); }
  void set_key(std::size_t id) { key_.set_id(id); }

  // The search state; requires has_state().
  const grimoire::trie::State& state() const { return *state_; }
  grimoire::trie::State& state() { return *state_; }
  bool has_state() const { return state_.get() != NULL; }

  // Creates the state with its defaults. Throws MARISA_STATE_ERROR when one exists and
  // MARISA_MEMORY_ERROR when it cannot be allocated.
  void init_state();

  // Copies node id, query position, resume node and wildcard byte of the state into `*data`.
  // Throws MARISA_NULL_ERROR for null `data` and MARISA_STATE_ERROR when there is no state.
  void store_state(StateData* data) const;
  // Creates the state when there is none, sets the four values and marks the state restored, so
  // that the next resumable search continues from there. Key buffer and history stay as they are.
  // Throws MARISA_MEMORY_ERROR when the state cannot be allocated.
  void restore_state(const StateData& data);

  // Back to a new agent; the state is freed.
  void clear();
  void swap(Agent& rhs);

 private:
  Query query_;
  ReverseLookupType reverse_lookup_type_ = MARISA_REVERSE_LOOKUP_KEY;
  Key key_;
  scoped_ptr<grimoire::trie::State> state_;
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_AGENT_H_
