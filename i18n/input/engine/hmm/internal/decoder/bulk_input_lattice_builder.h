// BulkInputLatticeBuilder: turns a bulk input (several pre-segmented, scored token sequences that
// together replace the input from one vertex on) into input-lattice edges through its delegate.
//
// The sequences are kept as a prefix tree of tokens: sequences that share leading tokens share
// tree nodes, and tree node i stands for the lattice vertex (bulk start + i). Every new tree node
// becomes one edge from its parent's vertex; at the end the delegate joins the end of every
// sequence to one common final vertex. Updating the same bulk input again keeps what it can of
// the tree and rebuilds the rest.
//
//   BulkInputLatticeBuilder builder(&input_decoder, /*prune_leaf_nodes=*/true,
//                                   /*confident_edges=*/true);
//   builder.Update({{{{"a", 26}, {"b", 26}}, -1.0f, -1.0f}}, SOURCE_TOKEN_INPUT, capacity);
//
// Vertices passed to the delegate are relative to the start of the bulk input. Not thread-safe;
// the delegate is not owned.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// One token of a bulk input.
struct InputToken {
  std::string text;
  int32_t language = 26;  // proto::Language; 26 (UNKNOWN_LANGUAGE) for none in particular
};

// One alternative segmentation of a bulk input, with its two scores.
struct ScoredTokenSequence {
  std::vector<InputToken> tokens;
  float score = 0.0f;
  float secondary_score = 0.0f;
};

// Receives the lattice changes of a bulk input; implemented by the input decoder.
class BulkInputLatticeBuilderDelegate {
 public:
  // Where one sequence ends.
  struct LeafNodeInfo {
    int32_t node = 0;  // the tree node (relative vertex) where the sequence ends; 0 when empty
    float score = 0.0f;
    float secondary_score = 0.0f;
    bool confident = false;
  };

  virtual ~BulkInputLatticeBuilderDelegate() = default;
  // A new tree node: an edge for `token` from relative vertex `start` to `end`.
  virtual void OnBulkInputEdgeAdded(const InputToken& token, InputType input_type, bool confident,
                                    int start, int end) = 0;
  // Every sequence is in the tree; join each leaf to one final vertex. `changed_vertex` is the
  // first relative vertex this update rebuilt.
  virtual void OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                         int changed_vertex) = 0;
  // Drop everything from relative vertex `vertex` on.
  virtual void OnBulkInputResetFrom(int vertex) = 0;
};

class BulkInputLatticeBuilder {
 public:
  // One tree node; node i stands for relative vertex i, node 0 (the root) for the bulk start.
  struct ScoredTokenNode {
    InputToken token;
    std::vector<int32_t> children;  // in the order they were added
    int32_t parent = -1;            // -1 for the root
    bool confident = false;
  };

  BulkInputLatticeBuilder(BulkInputLatticeBuilderDelegate* delegate, bool prune_leaf_nodes,
                          bool confident_edges);
  BulkInputLatticeBuilder(const BulkInputLatticeBuilder&) = delete;
  BulkInputLatticeBuilder& operator=(const BulkInputLatticeBuilder&) = delete;

  // Forgets the tree: the root alone remains.
  void Reset();

  // Replaces the bulk input by `sequences`. Fails, logging an error and changing nothing, when
  // `capacity` is below the number of tokens of all sequences.
  bool Update(const std::vector<ScoredTokenSequence>& sequences, InputType input_type,
              int capacity);

  // Inserts one sequence and returns its leaf node (the root for an empty sequence).
  int AddScoredTokenSequence(const ScoredTokenSequence& sequence, InputType input_type,
                             bool confident);
  // The child of `parent` holding `token` with the same language and flag, made (and reported to
  // the delegate) when missing. The input type is not compared.
  int FindOrAddChild(const InputToken& token, InputType input_type, bool confident, int parent);
  // Strips the end of the tree back to the last node that has children and was not a leaf of the
  // last update; returns the number of nodes kept, the first relative vertex to rebuild.
  int PruneLeafNodes();

  void set_prune_leaf_nodes(bool prune) { prune_leaf_nodes_ = prune; }
  void set_confident_edges(bool confident) { confident_edges_ = confident; }
  bool prune_leaf_nodes() const { return prune_leaf_nodes_; }
  bool confident_edges() const { return confident_edges_; }
  const std::vector<ScoredTokenNode>& nodes() const { return nodes_; }

 private:
  BulkInputLatticeBuilderDelegate* delegate_;
  std::vector<ScoredTokenNode> nodes_;
  std::vector<int32_t> leaf_nodes_;  // the leaf of every sequence of the last update
  bool prune_leaf_nodes_;
  bool confident_edges_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BULK_INPUT_LATTICE_BUILDER_H_
