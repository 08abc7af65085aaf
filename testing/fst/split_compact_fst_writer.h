// Writers of split-compact FST files (speech/portable/fst/compact/split_compactor.h) for tests,
// benchmarks and fuzz seeds.
//
//   nlp_fst::VectorFst<nlp_fst::StdArc> fst = fst_testing::MakeFst(
//       /*num_states=*/2, /*start=*/0, {{0, 1, 2, 0.5f, 1}}, {{1, 0.0f}});
//   std::string file = fst_testing::SplitCompactFstBytes(fst, SplitCompactType::kFloat16);
//
// `SplitCompactFstBytes` and `WriteSplitCompactFst` write through the compact FST itself.
// `SplitCompactParts` holds the sections of a file body as plain values, so that a test can break
// one (a bit count, a final state, a column) before `WriteSplitCompactFile` writes it behind a
// header that is valid for OpenFst.
#ifndef TESTING_FST_SPLIT_COMPACT_FST_WRITER_H_
#define TESTING_FST_SPLIT_COMPACT_FST_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compat/nlp_fst/openfst.h"

namespace fst_testing {

using StdVectorFst = nlp_fst::VectorFst<nlp_fst::StdArc>;

enum class SplitCompactType { kFloat16, kUnweighted };

// "split_compactor_standard_flt16_weight_comp_tropical" or
// "split_compactor_standard_unweight_comp_tropical".
const std::string& TypeName(SplitCompactType type);

struct ArcSpec {
  int from;
  int ilabel;
  int olabel;
  float weight;
  int to;
};

// An FST with states 0 to `num_states` - 1, start `start` (-1: none), the arcs in order and the
// final (state, weight) pairs.
StdVectorFst MakeFst(int num_states, int start, const std::vector<ArcSpec>& arcs,
                     const std::vector<std::pair<int, float>>& finals);

// `fst` compacted to `type` and written as a file (with OpenFst's alignment option when `align`).
std::string SplitCompactFstBytes(const StdVectorFst& fst, SplitCompactType type,
                                 bool align = false);
// The same, written to `path`. False when the file cannot be written.
bool WriteSplitCompactFst(const StdVectorFst& fst, SplitCompactType type,
                          const std::string& path);

// The sections of a body, as the builder makes them from an FST.
struct SplitCompactParts {
  std::vector<uint64_t> arc_offsets;
  // Labels and weights in global arc order; next states are written only with
  // `store_next_states`, as a next-state column that readers ignore.
  std::vector<nlp_fst::StdArc> arcs;
  bool store_next_states = false;
  uint64_t bit_count = 0;
  uint64_t word_count = 0;
  std::vector<uint64_t> words;
  std::vector<uint64_t> non_tree_next_states;
  // Final (state, weight) pairs; an Elias-Fano array keeps equal states but drops a state below
  // its predecessor.
  std::vector<std::pair<int, nlp_fst::TropicalWeight>> finals;
};

SplitCompactParts PartsOf(const StdVectorFst& fst);

// A whole file: OpenFst's header for `type` (start, counts and properties from `parts`), then the
// body of `parts`.
std::string WriteSplitCompactFile(const SplitCompactParts& parts, SplitCompactType type);

// The position where the body of `file` begins, after OpenFst's header (files without symbol
// tables).
size_t BodyOffset(const std::string& file);

}  // namespace fst_testing

#endif  // TESTING_FST_SPLIT_COMPACT_FST_WRITER_H_
