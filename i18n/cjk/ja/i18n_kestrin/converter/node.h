// `Node`: one word candidate in a `Lattice`, linked into the lattice's per-position lists and,
// during a search, into a path.
#ifndef I18N_CJK_JA_I18N_KESTRIN_CONVERTER_NODE_H_
#define I18N_CJK_JA_I18N_KESTRIN_CONVERTER_NODE_H_

#include <cstdint>
#include <string>

namespace i18n_kestrin {

struct Node {
  enum NodeType : int32_t {
    NOR_NODE = 0,  // a word
    BOS_NODE = 1,  // the sentence start
    EOS_NODE = 2,  // the sentence end
  };
  enum Attribute : uint32_t {
    // `Lattice::ResetNodeCost` keeps such a node and restores its word cost.
    KEEP_ON_RESET = 0x40,
  };

  // Empties every field; the strings keep their capacity.
  void Reset() {
    prev = next = bnext = enext = constrained_prev = nullptr;
    rid = lid = begin_pos = end_pos = 0;
    wcost = cost = raw_wcost = 0;
    node_type = NOR_NODE;
    attributes = 0;
    key.clear();
    actual_key.clear();
    value.clear();
  }

  // The left neighbour on a path, set by searches that record back pointers.
  Node* prev = nullptr;
  // The right neighbour fixed on a chain: a node whose `next` is set is no free left neighbour of
  // any other node.
  Node* next = nullptr;
  // The next node that begins at the same position.
  Node* bnext = nullptr;
  // The next node that ends at the same position.
  Node* enext = nullptr;
  // The node that must precede this one.
  Node* constrained_prev = nullptr;
  // Right and left part-of-speech ids.
  uint16_t rid = 0;
  uint16_t lid = 0;
  // Byte positions in the lattice's key.
  uint16_t begin_pos = 0;
  uint16_t end_pos = 0;
  int32_t wcost = 0;
  // The best cost from the sentence start, word cost included.
  int32_t cost = 0;
  // The word cost before any adjustment.
  int32_t raw_wcost = 0;
  int32_t node_type = NOR_NODE;
  uint32_t attributes = 0;
  // The text the node covers.
  std::string key;
  // A second key, unused by the tokenizer.
  std::string actual_key;
  // The node's reading.
  std::string value;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_CONVERTER_NODE_H_
