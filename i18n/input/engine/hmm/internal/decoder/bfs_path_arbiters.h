// The path arbiters of the breadth-first dictionary decoder. A breadth-first search of the word
// dictionaries carries a 32-bit tag with every open path; these arbiters write and read it:
//
//   byte 0  the number of token edges on the path
//   byte 1  how many of them are confident
//   byte 2  the Pinyin initial state (PinyinInitialPathArbiter)
//
// NormalDecodingPathArbiter lets a path look its keys up as prefixes once its confident edges
// exceed a ratio of its edges; LazyDecodingPathArbiter does the same only at the end of the
// input. PinyinInitialPathArbiter keeps a word from mixing initials and full syllables more than
// once and passes everything else to the arbiter it wraps.
//
//   NormalDecodingPathArbiter normal(token_lattice, /*confident_ratio=*/0.5f);
//   PinyinInitialPathArbiter pinyin(std::make_unique<NormalDecodingPathArbiter>(...));
//   options.path_arbiter = &pinyin;
//
// The arbiters borrow the token lattice, which must outlive them; they keep no state of their
// own, so one arbiter serves every search at once. Not thread-safe beyond that.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_

#include <cstdint>
#include <memory>

#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiter_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Counts the edges and confident edges of a path and allows prefix lookups once
// confident_ratio x edges < confident edges (strictly). Every input may extend a path.
class NormalDecodingPathArbiter : public BFSPathArbiterInterface {
 public:
  NormalDecodingPathArbiter(const TokenLattice& token_lattice, float confident_ratio)
      : token_lattice_(token_lattice), confident_ratio_(confident_ratio) {}

  // Always true.
  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) const override;
  bool ShouldTriggerPrefixMatch(int vertex, uint32_t tag) const override;
  // tag + 0x101 when the input's token edge (in-edge `edge_index` of vertex `end`) is confident,
  // tag + 1 otherwise (also when the lattice does not hold that edge).
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) const override;

 protected:
  const TokenLattice& token_lattice() const { return token_lattice_; }

 private:
  const TokenLattice& token_lattice_;
  float confident_ratio_;
};

// As NormalDecodingPathArbiter, but prefix lookups fire only at the token lattice's last vertex
// minus `last_vertex_offset` (0 or 1).
class LazyDecodingPathArbiter : public NormalDecodingPathArbiter {
 public:
  LazyDecodingPathArbiter(const TokenLattice& token_lattice, float confident_ratio,
                          int last_vertex_offset)
      : NormalDecodingPathArbiter(token_lattice, confident_ratio),
        last_vertex_offset_(last_vertex_offset) {}

  bool ShouldTriggerPrefixMatch(int vertex, uint32_t tag) const override;

 private:
  int last_vertex_offset_;
};

// Keeps a word to at most one change between Pinyin initials (tokens whose encoded string ends
// with the byte 0xFF) and full syllables. The state in byte 2 of the tag: 0 start, 1 initials
// only, 2 full syllables only, 3 initials then full syllables, 4 full syllables then initials.
// Wraps an optional arbiter (owned) that decides everything else.
class PinyinInitialPathArbiter : public BFSPathArbiterInterface {
 public:
  explicit PinyinInitialPathArbiter(std::unique_ptr<BFSPathArbiterInterface> wrapped)
      : wrapped_(std::move(wrapped)) {}

  // Refuses a full syllable in state 4 and an initial in state 3; otherwise the wrapped
  // arbiter's answer (true without one).
  bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) const override;
  // The wrapped arbiter's answer; true without one.
  bool ShouldTriggerPrefixMatch(int vertex, uint32_t tag) const override;
  // The wrapped arbiter's new tag (the tag itself without one) with the next initial state.
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) const override;

  const BFSPathArbiterInterface* wrapped() const { return wrapped_.get(); }

 private:
  std::unique_ptr<BFSPathArbiterInterface> wrapped_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITERS_H_
