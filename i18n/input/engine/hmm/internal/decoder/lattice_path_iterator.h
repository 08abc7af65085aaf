// LatticePathIterator: a cursor over a path stored backwards through a lattice, and
// LatticePathIteratorFactory, the interface of whatever hands such paths out for its edges or
// states (the token decoders for token edges, the state decoder for decoding states).
//
// A stored path is a sequence of in-edge indices read from its last vertex backwards: the first
// index names one of the in-edges of the path's end vertex, the next one an in-edge of that
// edge's start vertex, and so on.
//
//   for (auto it = factory.GetIterator(token_edge); !it.Done(); it.Next()) Use(it.edge());
//
// The iterator borrows the lattice and the index sequence: both must stay unchanged while it is
// used. An index that names no kept in-edge ends the walk early. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_ITERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_ITERATOR_H_

#include <cstdint>

#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename Edge, typename Comparator, typename Index = short>
class LatticePathIterator {
 public:
  using LatticeType = lib::lattice::Lattice<Edge, Comparator, true>;

  // An empty path.
  LatticePathIterator() = default;
  // The path of [begin, end) ending at `vertex` of `lattice`.
  LatticePathIterator(const LatticeType* lattice, int16_t vertex, const Index* begin,
                      const Index* end)
      : vertex_(vertex), position_(begin), end_(end), lattice_(lattice) {}

  // Whether the whole path has been walked (or its next index names no kept edge).
  bool Done() const { return position_ == end_ || Current() == nullptr; }
  // The current edge; only while not Done().
  const Edge& edge() const { return *Current(); }
  // Steps to the edge before the current one.
  void Next() {
    const Edge* current = Current();
    if (current == nullptr) {
      position_ = end_;
      return;
    }
    vertex_ = static_cast<int16_t>(lib::lattice::StartVertexOf(*current));
    ++position_;
  }

 private:
  const Edge* Current() const {
    if (position_ == end_ || lattice_ == nullptr || *position_ < 0) return nullptr;
    return lattice_->in_edge_at(vertex_, static_cast<uint32_t>(*position_));
  }

  int16_t vertex_ = 0;
  const Index* position_ = nullptr;
  const Index* end_ = nullptr;
  const LatticeType* lattice_ = nullptr;
};

template <typename Key, typename LatticeType>
class LatticePathIteratorFactory;

// Hands out, for a `Key` (a token edge, a decoding state), the iterator over its stored path in
// the lattice of `Edge`s.
template <typename Key, typename Edge, typename Comparator>
class LatticePathIteratorFactory<Key, lib::lattice::Lattice<Edge, Comparator, true>> {
 public:
  using Iterator = LatticePathIterator<Edge, Comparator, short>;

  virtual ~LatticePathIteratorFactory() = default;
  // The path of `key`, from its last edge to its first; empty when the factory has none.
  virtual Iterator GetIterator(const Key& key) const = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_ITERATOR_H_
