/*
 * Keeps a word lattice over a byte key as per-position singly linked lists of the nodes that begin
 * and end there. A sentence-start node heads end list 0 and a sentence-end node heads the begin
 * list at the key's length. `SetKey` builds a fresh lattice, `UpdateKey` either trims to a shared
 * character prefix and extends it or rebuilds, and `Insert` splices caller-made nodes into both
 * lists. `ShrinkKey` and `ResetNodeCost` prune by walking the lists with a trailing `prev` and the
 * two `RemoveFrom...List` helpers. `DebugString` reads the `prev` links a search left behind,
 * together with one process-wide display node set by the static setters.
 */
#include "i18n/cjk/ja/i18n_kestrin/converter/lattice.h"

#include <algorithm>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

namespace i18n_kestrin {
namespace {

// The node that `DebugString` explains; shared by every lattice of the process.
struct DisplayNode {
  size_t begin_pos = 0;
  size_t end_pos = 0;
  std::string value;
};

DisplayNode& GetDisplayNode() {
  // Allocated on first call and never deleted, so it stays usable while statics are destroyed at
  // exit; the function-local static makes the first initialization thread-safe.
  static DisplayNode* const display_node = new DisplayNode;
  return *display_node;
}

// A node's costs and ids; `prev` is the node before it on the path, if any.
std::string NodeText(const Node* node, const Node* prev) {
  CHECK(node);
  // The connection cost is what is left of the path cost after the previous node's cost and this
  // node's word cost: cost 15 after BOS cost 0 with wcost 10 gives con:5. It is computed in 64
  // bits so the subtractions of int32 values cannot overflow.
  const int64_t connection =
      static_cast<int64_t>(node->cost) - (prev == nullptr ? 0 : prev->cost) - node->wcost;
  return absl::StrCat("[con:", connection, "]", "[lid:", node->lid, "]", "\"", node->value, "\"",
                      "[wcost:", node->wcost, "]", "[cost:", node->cost, "]", "[rid:", node->rid,
                      "]");
}

// The node texts of the path that ends at `end_node`, from its first node on.
std::string PathText(const Node* end_node) {
  CHECK(end_node);
  std::vector<const Node*> path;
  // Following `prev` yields the path back to front, ending at the node whose `prev` is null; the
  // reverse loop below prints it front to back.
  for (const Node* node = end_node; node != nullptr; node = node->prev) path.push_back(node);
  std::string text;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    text += NodeText(*it, (*it)->prev);
  }
  return text;
}

bool IsDisplayNode(const Node& node, const DisplayNode& display) {
  return node.begin_pos == display.begin_pos && node.end_pos == display.end_pos &&
         node.value == display.value;
}

// The number of leading bytes of `a` and `b` that form the same whole characters.
size_t CommonPrefixLength(absl::string_view a, absl::string_view b) {
  size_t length = 0;
  while (length < a.size() && length < b.size()) {
    // Steps by the length of the character at this offset in `a`, clamped to the bytes left, so a
    // multibyte character counts only when all its bytes match: あ and ぃ share their first two
    // bytes yet give 0.
    const size_t char_length = std::min(Util::OneCharLen(a.data() + length), a.size() - length);
    if (a.substr(length, char_length) != b.substr(length, char_length)) break;
    length += char_length;
  }
  return length;
}

}  // namespace

Lattice::Lattice() : node_allocator_(std::make_unique<NodeAllocator>()) {}

Lattice::~Lattice() = default;

Node* Lattice::NewNode() { return node_allocator_->NewNode(); }

Node* Lattice::NewBosNode() {
  Node* node = NewNode();
  node->value = "BOS";
  node->node_type = Node::BOS_NODE;
  return node;
}

Node* Lattice::NewEosNode(size_t pos) {
  Node* node = NewNode();
  node->value = "EOS";
  node->node_type = Node::EOS_NODE;
  node->begin_pos = static_cast<uint16_t>(pos);
  node->end_pos = static_cast<uint16_t>(pos);
  return node;
}

void Lattice::SetKey(absl::string_view key) {
  Clear();
  key_ = std::string(key);
  // Four spare slots past the key keep index key_.size(), the sentence-end position, in range even
  // for an empty key.
  const size_t size = key_.size() + 4;
  begin_nodes_.assign(size, nullptr);
  end_nodes_.assign(size, nullptr);
  cache_info_.assign(size, 0);
  // For an empty key both sentence nodes sit at position 0, one in each kind of list.
  end_nodes_[0] = NewBosNode();
  begin_nodes_[key_.size()] = NewEosNode(key_.size());
}

void Lattice::UpdateKey(absl::string_view new_key) {
  const size_t prefix_length = CommonPrefixLength(key_, new_key);
  // Integer halving: for 東京都 (9 bytes) and 東京タワー the shared 6 bytes exceed 4, so nodes are kept;
  // for 東京タワー (15) and 東北 the shared 3 do not exceed 7, so the lattice is rebuilt. A node count
  // over `max_nodes_size` also forces the rebuild, which returns every node to the allocator.
  if (prefix_length > key_.size() / 2 &&
      node_allocator_->node_count() <= node_allocator_->max_nodes_size()) {
    // Trimming first puts the end at the shared prefix, and `AddSuffix` then grows from there with
    // empty positions.
    ShrinkKey(prefix_length);
    AddSuffix(new_key.substr(prefix_length));
  } else {
    SetKey(new_key);
  }
}

void Lattice::ShrinkKey(size_t new_len) {
  const size_t old_len = key_.size();
  CHECK(new_len <= old_len);
  if (new_len == old_len) return;

  // Only begin lists below `new_len` can hold nodes that survive; a node ending past `new_len` is
  // unlinked while `prev` stays on the last kept node. End lists up to `new_len` hold only nodes
  // ending there, so they need no pruning.
  for (size_t pos = 0; pos < new_len; ++pos) {
    Node* prev = nullptr;
    for (Node* node = begin_nodes_[pos]; node != nullptr;) {
      Node* const next = node->bnext;
      if (node->end_pos > new_len) {
        RemoveFromBeginList(pos, prev, node);
      } else {
        prev = node;
      }
      node = next;
    }
  }
  // Clears the begin lists from `new_len` through the old sentence-end position and the end lists
  // past `new_len`; end list `new_len` keeps the nodes that end exactly at the new end.
  std::fill(begin_nodes_.begin() + new_len, begin_nodes_.begin() + old_len + 1, nullptr);
  std::fill(end_nodes_.begin() + new_len + 1, end_nodes_.begin() + old_len + 1, nullptr);
  begin_nodes_[new_len] = NewEosNode(new_len);
  for (size_t pos = 0; pos < new_len; ++pos) {
    // A cached number may not reach past the new end: with every entry 10 and `new_len` 2,
    // position 0 becomes 2 and position 1 becomes 1; positions from `new_len` on become 0.
    cache_info_[pos] = std::min(cache_info_[pos], new_len - pos);
  }
  std::fill(cache_info_.begin() + new_len, cache_info_.end(), 0);
  key_.resize(new_len);
}

void Lattice::AddSuffix(absl::string_view suffix) {
  if (suffix.empty()) return;
  const size_t old_len = key_.size();
  const size_t new_len = old_len + suffix.size();
  // Grows by the same four spare slots as `SetKey`. The fills also drop the old sentence-end node
  // from begin list `old_len`, while end list `old_len` keeps the nodes that ended at the old end.
  begin_nodes_.resize(new_len + 4, nullptr);
  end_nodes_.resize(new_len + 4, nullptr);
  cache_info_.resize(new_len + 4, 0);
  std::fill(begin_nodes_.begin() + old_len, begin_nodes_.end(), nullptr);
  std::fill(end_nodes_.begin() + old_len + 1, end_nodes_.end(), nullptr);
  end_nodes_[0] = NewBosNode();
  begin_nodes_[new_len] = NewEosNode(new_len);
  key_.append(suffix.data(), suffix.size());
}

void Lattice::Clear() {
  key_.clear();
  begin_nodes_.clear();
  end_nodes_.clear();
  cache_info_.clear();
  // The count is the allocator's own field, which `Free` does not touch, so it is zeroed here;
  // `UpdateKey` compares it with `max_nodes_size`.
  node_allocator_->Free();
  node_allocator_->set_node_count(0);
  history_end_pos_ = 0;
}

void Lattice::Insert(size_t pos, Node* node) {
  Node* last = nullptr;
  for (Node* n = node; n != nullptr; n = n->bnext) {
    // Clamped to the key: a node keyed `cdef` inserted at 2 in `abcd` ends at min(4, 6) = 4. Each
    // node is pushed on the front of its end list, so within one call the later nodes of the chain
    // come first there.
    const size_t end_pos = std::min(key_.size(), pos + n->key.size());
    n->begin_pos = static_cast<uint16_t>(pos);
    n->end_pos = static_cast<uint16_t>(end_pos);
    // Costs and path links from earlier use are cleared so that a later search starts from
    // scratch.
    n->cost = 0;
    n->prev = nullptr;
    n->next = nullptr;
    n->enext = end_nodes_[end_pos];
    end_nodes_[end_pos] = n;
    last = n;
  }
  // An empty list (null `node`) changes nothing.
  if (last == nullptr) return;
  // The chain keeps its own order and is spliced ahead of the nodes already beginning at `pos`.
  last->bnext = begin_nodes_[pos];
  begin_nodes_[pos] = node;
}

size_t Lattice::cache_info(size_t pos) const {
  // A position equal to the key's length is allowed; the vector's spare slots keep it in range.
  CHECK(pos <= key_.size());
  return cache_info_[pos];
}

void Lattice::SetCacheInfo(size_t pos, size_t value) {
  CHECK(pos <= key_.size());
  cache_info_[pos] = value;
}

void Lattice::ResetNodeCost() {
  // True keeps the node. Sentence nodes are kept unchanged. A kept `KEEP_ON_RESET` node is visited
  // twice, once from each list, and the restore gives the same result both times.
  const auto reset = [](Node* node) {
    if (node->node_type == Node::BOS_NODE || node->node_type == Node::EOS_NODE) return true;
    if ((node->attributes & Node::KEEP_ON_RESET) == 0) return false;
    node->wcost = node->raw_wcost;
    return true;
  };
  // The loop runs to the key's length inclusive so that the sentence-end begin list is reached.
  // Each node is checked in the begin list of its `begin_pos` and in the end list of its
  // `end_pos`, and a dropped node leaves both.
  for (size_t pos = 0; pos <= key_.size(); ++pos) {
    Node* prev = nullptr;
    for (Node* node = begin_nodes_[pos]; node != nullptr;) {
      // `next` is saved before unlinking, and `prev` only advances over kept nodes, so it stays
      // the predecessor at the point of removal.
      Node* const next = node->bnext;
      if (reset(node)) {
        prev = node;
      } else {
        RemoveFromBeginList(pos, prev, node);
      }
      node = next;
    }
    prev = nullptr;
    for (Node* node = end_nodes_[pos]; node != nullptr;) {
      Node* const next = node->enext;
      if (reset(node)) {
        prev = node;
      } else {
        RemoveFromEndList(pos, prev, node);
      }
      node = next;
    }
  }
}

void Lattice::RemoveFromBeginList(size_t pos, Node* prev, Node* node) {
  // When `node` heads the list, `prev` is not needed. Otherwise `prev` must be the node linked
  // right before it, or the process stops.
  if (begin_nodes_[pos] == node) {
    begin_nodes_[pos] = node->bnext;
    return;
  }
  CHECK(prev);
  CHECK(prev->bnext == node);
  prev->bnext = node->bnext;
}

void Lattice::RemoveFromEndList(size_t pos, Node* prev, Node* node) {
  if (end_nodes_[pos] == node) {
    end_nodes_[pos] = node->enext;
    return;
  }
  CHECK(prev);
  CHECK(prev->enext == node);
  prev->enext = node->enext;
}

std::string Lattice::DebugString() const {
  // With no key set there are no lists to read.
  if (begin_nodes_.empty()) return "";
  const Node* eos = eos_nodes();
  std::string text = absl::StrCat("Best path: ", PathText(eos), "\n");
  const DisplayNode& display = GetDisplayNode();
  // An empty value stands for no display node; this is how `ResetDebugDisplayNode` turns the
  // explanation off.
  if (display.value.empty()) return text;
  for (const Node* best = eos; best != nullptr; best = best->prev) {
    // A candidate ends where `best` begins, so its path can hold the display node only when that
    // node ends no later. Once `best` begins before the display node's end, no earlier candidate
    // can hold it, and the walk stops.
    if (best->begin_pos < display.end_pos) break;
    // Every node ending where `best` begins competed to be its left neighbour. The inner walk
    // stops before the node with no `prev`, the path's first node, so that node is never matched.
    for (const Node* candidate = end_nodes_[best->begin_pos]; candidate != nullptr;
         candidate = candidate->enext) {
      for (const Node* node = candidate; node->prev != nullptr; node = node->prev) {
        if (!IsDisplayNode(*node, display)) continue;
        // With display node B in the test: at best node C (wcost 3), candidate D's path BOS B D
        // holds B, so it is reported as beaten by BOS A, the path that leads into C.
        absl::StrAppend(&text, "The path ", PathText(candidate),
                        " ( + connection cost + wcost: ", best->wcost, ")\n", "was defeated",
                        " by the path \n", PathText(best->prev), " connecting to the node ",
                        NodeText(best, best->prev), "\n");
        break;
      }
    }
  }
  return text;
}

void Lattice::SetDebugDisplayNode(size_t begin_pos, size_t end_pos, absl::string_view value) {
  DisplayNode& display = GetDisplayNode();
  display.begin_pos = begin_pos;
  display.end_pos = end_pos;
  display.value = std::string(value);
}

// Only the value is emptied; the positions stay but are ignored while the value is empty.
void Lattice::ResetDebugDisplayNode() { GetDisplayNode().value.clear(); }

}  // namespace i18n_kestrin
