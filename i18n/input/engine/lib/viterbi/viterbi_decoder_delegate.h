// The types a caller of the generic Viterbi decoder works with: the options it is created with,
// the scoring delegate it calls back, and the nodes, n-grams and paths that pass between them.
//
// The decoder is a template on the caller's state type and never looks inside a state: it stores
// and compares `const State*` only. A partial path is a chain of `Node`s linked through `prev`
// back to the root node of vertex 0 (the only node without a state). The delegate scores the
// extension of a path by one state from an `NGram`, which names the new node and through its
// `prev` chain the states before it.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {

// Filled by the caller. Scores are log-domain floats, higher is better.
struct ViterbiDecoderOptions {
  // Partial paths kept per recombination group, final-state paths kept per vertex, and the most
  // paths AppendBestPaths returns. 0 disables the decoder: every operation does nothing.
  uint32_t nbest = 0;
  // Added to the score of every extension.
  float state_penalty = 0.0f;
  // When above 0, a vertex's nodes scoring more than this below the vertex's best are pruned when
  // the vertex is closed.
  float prune_beam = 0.0f;
  // Dynamic pruning never reduces a vertex below `nbest` nodes.
  bool keep_nbest_on_prune = false;
};

// One partial path: its newest state and the node it extends. Nodes live in the decoder's node
// tables; `prev` stays valid until the table holding the previous node is reset.
template <typename State>
struct Node {
  const State* state = nullptr;  // null only in the root node
  const Node* prev = nullptr;    // null in the root node
  float score = 0.0f;
  uint64_t history = 0;  // language-model history after `state`; 0 when histories are off
  uint64_t context = 0;  // the delegate's per-path data after `state`
};

// What the delegate scores: the extension of a path by the newest state, `node->state`.
template <typename State>
struct NGram {
  int32_t order = 0;                   // the decoder's n-gram order
  const Node<State>* node = nullptr;   // the new node; not yet stored
  uint64_t history = 0;                // history of the path being extended; 0 when off

  // Resizes `states` to `order` and fills it from the back with the states along the chain from
  // `node`, newest last, until the chain ends or reaches a node without a state; the unfilled
  // front entries are null. Returns the number filled.
  int GetNStates(std::vector<const State*>* states) const {
    return FillNewestLast(order, states, [](const Node<State>* at) { return at->state; });
  }

  // The same with the nodes themselves, for a window of `n` instead of the order.
  int GetNNodes(int n, std::vector<const Node<State>*>* nodes) const {
    return FillNewestLast(n, nodes, [](const Node<State>* at) { return at; });
  }

 private:
  template <typename T, typename Pick>
  int FillNewestLast(int n, std::vector<T>* out, Pick pick) const {
    const size_t size = n > 0 ? static_cast<size_t>(n) : 0;
    out->assign(size, nullptr);
    size_t filled = 0;
    for (const Node<State>* at = node; at != nullptr && at->state != nullptr && filled < size;
         at = at->prev) {
      (*out)[size - 1 - filled++] = pick(at);
    }
    return static_cast<int>(filled);
  }
};

// One decoded path, its states in input order (the root contributes none).
template <typename State>
struct Path {
  float score = 0.0f;
  // 0 from this decoder; callers merging the paths of several decoders set it to tell them apart.
  int32_t origin = 0;
  std::vector<const State*> states;
};

// Scores extensions for the decoder. Called synchronously from the decoder's operations on the
// decoder's thread; the decoder does not own it.
template <typename State>
class ViterbiDecoderDelegate {
 public:
  virtual ~ViterbiDecoderDelegate() = default;

  // The score increment of appending the n-gram's newest state to its path. `history` is null
  // when the decoder does not use histories; otherwise the delegate writes there the history
  // reached after the newest state. `context` is the path's delegate data, in and out.
  virtual float GetHmmScore(const NGram<State>& ngram, uint64_t* history, uint64_t* context) = 0;
  // How many partial paths the regular node table of `vertex` keeps.
  virtual int GetBeamWidth(int vertex) = 0;
  // False forbids the extension.
  virtual bool PrecheckNGram(const NGram<State>& ngram) = 0;
  // The history at the lattice start; used only when histories are on.
  virtual uint64_t SentenceStartHistory() = 0;
  // Whether paths recombine by history value rather than by their last states.
  virtual bool IsHistorySupported() = 0;
  // The n-gram order n: paths whose last n-1 states agree recombine.
  virtual int GetNgramOrder() = 0;
  // A final state ends its path: it is never extended.
  virtual bool IsFinalState(const State* state) = 0;
  // Told when the decoder forgets the vertices from `vertex` on.
  virtual void ResetFrom(int vertex) { static_cast<void>(vertex); }
  // Sets up the per-path context of a new node ending in `state`.
  virtual void PrepareContext(const State* state, uint64_t* context) {
    static_cast<void>(state);
    static_cast<void>(context);
  }
  // The context of the root node.
  virtual uint64_t GetDefaultContext() const { return 0; }
};

}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_DELEGATE_H_
