// LatticePathMatcher: a depth-first enumeration of the paths that end at one vertex of a lattice,
// steered by an arbiter and reported to a delegate.
//
// The matcher extends a path backwards one edge at a time, trying each vertex's kept in-edges in
// storage order. The arbiter (LatticeTraverseArbiter) accepts or refuses each edge and says when
// the current path matches; the delegate hears about each match and may stop the enumeration.
// A matched path is still extended afterwards, so longer matches follow shorter ones.
//
//   PathRangeArbiter<InputEdge> arbiter(range);
//   FirstMatchedPathSaver<InputLattice> saver;
//   LatticePathMatcher<InputLattice, void*> matcher(&input_lattice, &saver, &arbiter);
//   matcher.Enumerate(range.end);        // saver.path(): the edges, last edge first
//
// Also here: PathRangeArbiter, which accepts exactly the paths that cover a vertex range, and
// FirstMatchedPathSaver, which keeps the first matched path. The matcher borrows the lattice,
// the arbiter and the delegate. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_MATCHER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_MATCHER_H_

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/range.h"

// Decides which edges a path may take and when it matches.
template <typename Edge, typename MatchType>
class LatticeTraverseArbiter {
 public:
  virtual ~LatticeTraverseArbiter() = default;
  // Whether the current path matches; when it does, `*out` receives the match.
  virtual bool Match(MatchType* out) = 0;
  // Accepts `edge` as the next (earlier) edge of the path and remembers it, or refuses it.
  virtual bool Push(const Edge& edge) = 0;
  // Forgets the last accepted edge.
  virtual void Pop() = 0;
  // Forgets every accepted edge.
  virtual void Reset() = 0;
};

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename LatticeType, typename Match>
class LatticePathMatcher {
 public:
  using EdgeStub = lib::lattice::EdgeStub;
  using Edge = std::remove_const_t<std::remove_pointer_t<decltype(
      std::declval<const LatticeType&>().in_edge_at(0, 0))>>;
  using Arbiter = LatticeTraverseArbiter<Edge, Match>;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnEnumerateStart() {}
    virtual void OnEnumerateEnd() {}
    // `path` holds the matched edges, last edge first. Returns whether to go on enumerating.
    virtual bool OnPathMatched(const Match& match, const std::vector<EdgeStub>& path) = 0;
  };

  LatticePathMatcher(const LatticeType* lattice, Delegate* delegate, Arbiter* arbiter)
      : lattice_(lattice), delegate_(delegate), arbiter_(arbiter) {}

  // Enumerates the paths ending at `end_vertex`, depth first. Nothing at all (no delegate call)
  // when `end_vertex` is not below the lattice's vertex count.
  void Enumerate(int end_vertex) {
    if (end_vertex < 0 || end_vertex >= lattice_->vertex_count()) return;
    delegate_->OnEnumerateStart();
    path_.clear();
    arbiter_->Reset();
    if (PushOneEdgeForEndVertex(end_vertex)) {
      while (!path_.empty()) {
        Match match{};
        if (arbiter_->Match(&match) && !delegate_->OnPathMatched(match, path_)) break;
        if (!MoveToChild()) MoveToSibling();
      }
    }
    delegate_->OnEnumerateEnd();
  }

 private:
  int KeptInEdgeCount(int vertex) const {
    const auto* edges = lattice_->in_edges(static_cast<int16_t>(vertex));
    return edges == nullptr ? 0 : static_cast<int>(edges->size());
  }

  const Edge& EdgeOf(const EdgeStub& stub) const {
    return *lattice_->in_edge_at(static_cast<int16_t>(stub.vertex),
                                 static_cast<uint32_t>(stub.index));
  }

  // Pushes the first in-edge of `vertex` that the arbiter accepts.
  bool PushOneEdgeForEndVertex(int vertex) {
    const int count = KeptInEdgeCount(vertex);
    for (int i = 0; i < count; ++i) {
      if (PushToPath({vertex, i})) return true;
    }
    return false;
  }

  bool PushToPath(const EdgeStub& stub) {
    if (!arbiter_->Push(EdgeOf(stub))) return false;
    path_.push_back(stub);
    return true;
  }

  // Extends the path by an in-edge of the start vertex of its earliest edge.
  bool MoveToChild() {
    if (path_.empty()) return false;
    return PushOneEdgeForEndVertex(lib::lattice::StartVertexOf(EdgeOf(path_.back())));
  }

  // Replaces the earliest edge by the next accepted in-edge of the same vertex, backing up
  // further when a vertex is exhausted; leaves the path empty when nothing is left.
  void MoveToSibling() {
    while (!path_.empty()) {
      const EdgeStub last = path_.back();
      path_.pop_back();
      arbiter_->Pop();
      const int count = KeptInEdgeCount(last.vertex);
      for (int i = last.index + 1; i < count; ++i) {
        if (PushToPath({last.vertex, i})) return;
      }
    }
  }

  std::vector<EdgeStub> path_;  // last edge first
  const LatticeType* lattice_;
  Delegate* delegate_;
  Arbiter* arbiter_;
};

// Accepts the paths that cover exactly [range.start, range.end] (every edge inside the range, the
// last one ending at its end, the first one starting at its start).
template <typename Edge>
class PathRangeArbiter : public LatticeTraverseArbiter<Edge, void*> {
 public:
  explicit PathRangeArbiter(const lib::lattice::Range& range) : range_(range) {}

  bool Match(void** /*out*/) override {
    return !accepted_.empty() && accepted_.back().first == range_.start &&
           accepted_.front().second == range_.end;
  }
  bool Push(const Edge& edge) override {
    const int start = lib::lattice::StartVertexOf(edge);
    const int end = lib::lattice::EndVertexOf(edge);
    if (start < range_.start) return false;
    if (accepted_.empty() ? end != range_.end : end != accepted_.back().first) return false;
    accepted_.emplace_back(start, end);
    return true;
  }
  void Pop() override {
    if (!accepted_.empty()) accepted_.pop_back();
  }
  void Reset() override { accepted_.clear(); }

 private:
  lib::lattice::Range range_;
  std::vector<std::pair<int, int>> accepted_;  // (start, end) of the accepted edges, in order
};

// Keeps a copy of the first matched path and stops the enumeration there.
template <typename LatticeType>
class FirstMatchedPathSaver : public LatticePathMatcher<LatticeType, void*>::Delegate {
 public:
  bool OnPathMatched(void* const& /*match*/,
                     const std::vector<lib::lattice::EdgeStub>& path) override {
    path_ = path;
    return false;
  }

  // The saved path, last edge first; empty when nothing matched.
  const std::vector<lib::lattice::EdgeStub>& path() const { return path_; }

 private:
  std::vector<lib::lattice::EdgeStub> path_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_MATCHER_H_
