/*
 * Builds the token prefix tree behind a bulk input and reports every change to the delegate as
 * lattice edits. Update checks the capacity first. It then either strips the tail left by the last
 * update or keeps the whole tree, and tells the delegate to drop vertices from the first rebuilt
 * one. Next it inserts each sequence through FindOrAddChild, and last it hands the delegate the
 * leaf of every sequence. Nodes sit in nodes_ in insertion order, so a node's index is its
 * relative vertex and every parent precedes its children; leaf_nodes_ carries the last update's
 * leaves to the next prune.
 */
#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

BulkInputLatticeBuilder::BulkInputLatticeBuilder(BulkInputLatticeBuilderDelegate* delegate,
                                                 bool prune_leaf_nodes, bool confident_edges)
    : delegate_(delegate),
      prune_leaf_nodes_(prune_leaf_nodes),
      confident_edges_(confident_edges) {
  // The root, node 0, must exist before Update: every sequence is inserted starting from it.
  Reset();
}

void BulkInputLatticeBuilder::Reset() {
  nodes_.clear();
  nodes_.push_back(ScoredTokenNode());
  leaf_nodes_.clear();
}

bool BulkInputLatticeBuilder::Update(const std::vector<ScoredTokenSequence>& sequences,
                                     InputType input_type, int capacity) {
  // The token total bounds the number of new nodes, since each token may add one edge. Sequences
  // of 2 and 3 tokens need a capacity of 5 even when they share a prefix. A negative capacity
  // always fails.
  size_t token_count = 0;
  for (const ScoredTokenSequence& sequence : sequences) token_count += sequence.tokens.size();
  if (capacity < 0 || static_cast<size_t>(capacity) < token_count) {
    LOG(ERROR) << "Failed to append bulk input due to lattice capacity limitation.";
    return false;
  }

  // Without pruning, every existing node is kept and new nodes go after them, so the first rebuilt
  // vertex is the node count. With 4 nodes the delegate resets from vertex 4. The minimum of 1
  // keeps vertex 0, the bulk start, out of the reset.
  const int first_rebuilt =
      prune_leaf_nodes_ ? PruneLeafNodes() : std::max(static_cast<int>(nodes_.size()), 1);
  // The reset comes before any edge is added, so the delegate drops stale vertices before new
  // edges reuse their indices.
  delegate_->OnBulkInputResetFrom(first_rebuilt);

  std::vector<BulkInputLatticeBuilderDelegate::LeafNodeInfo> leaves;
  leaves.reserve(sequences.size());
  for (const ScoredTokenSequence& sequence : sequences) {
    const int leaf = AddScoredTokenSequence(sequence, input_type, confident_edges_);
    // Each leaf carries the same confident flag that its edges were built with.
    leaves.push_back({leaf, sequence.score, sequence.secondary_score, confident_edges_});
    leaf_nodes_.push_back(leaf);
  }
  delegate_->OnBulkInputUpdateFinished(leaves, first_rebuilt);
  return true;
}

int BulkInputLatticeBuilder::AddScoredTokenSequence(const ScoredTokenSequence& sequence,
                                                    InputType input_type, bool confident) {
  int node = 0;
  for (const InputToken& token : sequence.tokens) {
    node = FindOrAddChild(token, input_type, confident, node);
  }
  return node;
}

int BulkInputLatticeBuilder::FindOrAddChild(const InputToken& token, InputType input_type,
                                            bool confident, int parent) {
  // A child matches only on text, language and confident flag together, so the same text with
  // another flag gets a node of its own.
  for (int32_t child : nodes_[parent].children) {
    const ScoredTokenNode& node = nodes_[child];
    if (node.token.text == token.text && node.token.language == token.language &&
        node.confident == confident) {
      return child;
    }
  }
  // The new index is the current size, which keeps index equal to relative vertex and greater than
  // the parent's.
  const int added = static_cast<int>(nodes_.size());
  delegate_->OnBulkInputEdgeAdded(token, input_type, confident, parent, added);
  nodes_[parent].children.push_back(added);
  ScoredTokenNode node;
  node.token = token;
  node.parent = parent;
  node.confident = confident;
  nodes_.push_back(std::move(node));
  return added;
}

// Walks back from the last node: the leaves of the last update and childless nodes go, and the
// first node that has children and is no such leaf stops the walk. Children lists are updated
// only after the walk, so a node whose last child was removed in this walk still stops it.
int BulkInputLatticeBuilder::PruneLeafNodes() {
  // Sorting lets the backward walk meet the leaves in descending order. For the sequences "a b"
  // and "a c", the nodes are root 0, a 1, b 2 and c 3, with leaves {2, 3}. Nodes 3 and 2 are
  // leaves and go, and node 1 has children and stops the walk. So keep is 2 and the delegate
  // rebuilds from vertex 2.
  std::stable_sort(leaf_nodes_.begin(), leaf_nodes_.end());
  const int count = static_cast<int>(nodes_.size());
  // With only the root there is nothing to strip; keep is 1 so the root survives.
  int keep = count < 2 ? 1 : count;
  if (count >= 2) {
    int next_leaf = static_cast<int>(leaf_nodes_.size()) - 1;
    for (int node = count - 1; node >= 1; --node) {
      if (next_leaf >= 0 && leaf_nodes_[next_leaf] == node) {
        --next_leaf;
      } else if (!nodes_[node].children.empty()) {
        break;
      }
      --keep;
    }
    // The removed nodes are the highest indices, and each was appended to its parent's children
    // after every kept sibling. Popping one entry per removed node therefore removes exactly those
    // children.
    for (int node = count - 1; node >= keep; --node) {
      nodes_[nodes_[node].parent].children.pop_back();
    }
  }
  nodes_.resize(keep);
  leaf_nodes_.clear();
  return keep;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
