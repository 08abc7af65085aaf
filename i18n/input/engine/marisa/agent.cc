/*
 * Implements the agent's query setters and search-state handling. Every query setter first resets
 * an existing state so the next search starts afresh. init_state allocates the state at most once,
 * and store_state and restore_state copy the four resumable fields out and back, with restore
 * creating the state when needed. clear swaps with a new agent, so the old members, state
 * included, are released when the temporary is destroyed.
 */
#include "i18n/input/engine/marisa/agent.h"

#include <new>
#include <utility>

#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"

namespace marisa {

Agent::Agent() = default;

Agent::~Agent() = default;

void Agent::set_query(const char* str) {
  MARISA_THROW_IF(str == NULL, MARISA_NULL_ERROR);
  if (state_.get() != NULL) {
    state_->reset();
  }
  query_.set_str(str);
}

void Agent::set_query(const char* ptr, std::size_t length) {
  MARISA_THROW_IF((ptr == NULL) && (length != 0), MARISA_NULL_ERROR);
  if (state_.get() != NULL) {
    state_->reset();
  }
  // A null pointer is accepted only with length 0, and it is replaced by an empty string.
  query_.set_str((ptr != NULL) ? ptr : "", length);
}

void Agent::set_query(std::size_t id) {
  if (state_.get() != NULL) {
    state_->reset();
  }
  query_.set_id(id);
}

void Agent::set_reverse_lookup_type(ReverseLookupType type) {
  if (state_.get() != NULL) {
    state_->reset();
  }
  reverse_lookup_type_ = type;
}

void Agent::init_state() {
  MARISA_THROW_IF(state_.get() != NULL, MARISA_STATE_ERROR);
  // Nothrow allocation, so a failure surfaces as MARISA_MEMORY_ERROR rather than std::bad_alloc.
  state_.reset(new (std::nothrow) grimoire::trie::State);
  MARISA_THROW_IF(state_.get() == NULL, MARISA_MEMORY_ERROR);
}

void Agent::store_state(StateData* data) const {
  MARISA_THROW_IF(data == NULL, MARISA_NULL_ERROR);
  MARISA_THROW_IF(state_.get() == NULL, MARISA_STATE_ERROR);
  data->node_id = state_->node_id();
  data->query_pos = state_->query_pos();
  data->resume_node = state_->resume_node();
  data->wildcard_byte = state_->wildcard_byte();
}

void Agent::restore_state(const StateData& data) {
  if (state_.get() == NULL) {
    init_state();
  }
  state_->set_node_id(data.node_id);
  state_->set_query_pos(data.query_pos);
  state_->set_resume_node(data.resume_node);
  state_->set_wildcard_byte(data.wildcard_byte);
  // The restored status tells the next resumable search to continue from these values instead of
  // starting over.
  state_->set_status_code(grimoire::trie::MARISA_STATUS_RESTORED);
}

void Agent::clear() {
  Agent().swap(*this);
}

void Agent::swap(Agent& rhs) {
  query_.swap(rhs.query_);
  std::swap(reverse_lookup_type_, rhs.reverse_lookup_type_);
  key_.swap(rhs.key_);
  state_.swap(rhs.state_);
}

}  // namespace marisa
