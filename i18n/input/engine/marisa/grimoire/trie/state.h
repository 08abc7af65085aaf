// The search state that an agent carries between calls: where a search stands in the trie, what
// it has matched of the query, and the key it is rebuilding.
//
// A state is created once per agent and reused; its key buffer and history keep their capacity
// between searches, so repeated searches on one agent do not allocate. It belongs to one thread at
// a time, like its agent.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_STATE_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_STATE_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/grimoire/trie/history.h"
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"

namespace marisa {
namespace grimoire {
namespace trie {

// Where a search stands. A search continues at its own "in" status, answers that nothing is left
// at its own "done" status, and starts afresh from any other.
enum StatusCode {
  MARISA_STATUS_READY = 0,
  MARISA_STATUS_IN_COMMON_PREFIX_SEARCH = 1,
  MARISA_STATUS_IN_PREDICTIVE_SEARCH = 2,
  MARISA_STATUS_IN_CHILD_TRAVERSAL = 3,
  MARISA_STATUS_IN_INCREMENTAL_LOOKUP = 4,
  MARISA_STATUS_COMMON_PREFIX_SEARCH_DONE = 5,
  MARISA_STATUS_PREDICTIVE_SEARCH_DONE = 6,
  MARISA_STATUS_CHILD_TRAVERSAL_DONE = 7,
  MARISA_STATUS_INCREMENTAL_LOOKUP_DONE = 8,
  MARISA_STATUS_RESTORED = 9
};

// No node: the resume node and the child cursor when unset.
constexpr std::uint32_t MARISA_INVALID_NODE_ID = 0xFFFFFFFF;
// No wildcard: compared with query bytes read as 0 to 255, it never matches.
constexpr std::uint32_t MARISA_NO_WILDCARD = 0xFFFFFFFF;

class State {
 public:
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  vector::Vector<char>& key_buf() { return key_buf_; }
  const vector::Vector<char>& key_buf() const { return key_buf_; }
  vector::Vector<History>& history() { return history_; }

  void set_node_id(std::size_t node_id) { node_id_ = static_cast<std::uint32_t>(node_id); }
  void set_query_pos(std::size_t query_pos) { query_pos_ = static_cast<std::uint32_t>(query_pos); }
  void set_history_pos(std::size_t history_pos) {
    history_pos_ = static_cast<std::uint32_t>(history_pos);
  }
  void set_status_code(StatusCode status_code) { status_code_ = status_code; }
  void set_child_cursor(std::size_t child_cursor) {
    child_cursor_ = static_cast<std::uint32_t>(child_cursor);
  }
  void set_resume_node(std::size_t resume_node) {
    resume_node_ = static_cast<std::uint32_t>(resume_node);
  }
  void set_wildcard_byte(std::uint32_t wildcard_byte) { wildcard_byte_ = wildcard_byte; }

  std::size_t node_id() const { return node_id_; }
  std::size_t query_pos() const { return query_pos_; }
  std::size_t history_pos() const { return history_pos_; }
  StatusCode status_code() const { return status_code_; }
  std::size_t child_cursor() const { return child_cursor_; }
  std::size_t resume_node() const { return resume_node_; }
  std::uint32_t wildcard_byte() const { return wildcard_byte_; }

  // Whether a query byte (0 to 255) is the wildcard, which matches any label byte.
  bool is_wildcard(unsigned char byte) const { return byte == wildcard_byte_; }

  // Makes the next search start afresh; nothing else changes.
  void reset() { status_code_ = MARISA_STATUS_READY; }

  void lookup_init() {
    node_id_ = 0;
    query_pos_ = 0;
    resume_node_ = MARISA_INVALID_NODE_ID;
    status_code_ = MARISA_STATUS_READY;
  }
  void reverse_lookup_init() {
    key_buf_.resize(0);
    key_buf_.reserve(32);
    status_code_ = MARISA_STATUS_READY;
  }
  void common_prefix_search_init() {
    node_id_ = 0;
    query_pos_ = 0;
    resume_node_ = MARISA_INVALID_NODE_ID;
    status_code_ = MARISA_STATUS_IN_COMMON_PREFIX_SEARCH;
  }

 private:
  vector::Vector<char> key_buf_;
  vector::Vector<History> history_;
  std::uint32_t node_id_ = 0;
  std::uint32_t query_pos_ = 0;
  std::uint32_t history_pos_ = 0;
  StatusCode status_code_ = MARISA_STATUS_READY;
  std::uint32_t child_cursor_ = 0;
  std::uint32_t resume_node_ = MARISA_INVALID_NODE_ID;
  std::uint32_t wildcard_byte_ = MARISA_NO_WILDCARD;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_STATE_H_
