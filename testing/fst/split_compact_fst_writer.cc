/*
 * Builds split-compact FST files for tests in two ways: `SplitCompactFstBytes` has the compact FST
 * class compact and write a `VectorFst`, while `PartsOf` and `WriteSplitCompactFile` keep the body
 * sections as plain values so a test can alter them before writing. `PartsOf` copies the sections
 * from the Float16 compactor's build data and packs the tree-arc flags into 64-bit words.
 * `WriteSplitCompactFile` writes an OpenFst header and then `WriteBody`. `BodyOffset` reads a
 * header back to find where the body starts.
 */
#include "testing/fst/split_compact_fst_writer.h"

#include <fstream>
#include <sstream>

#include "absl/log/check.h"
#include "speech/portable/fst/compact/arc_stores.h"
#include "speech/portable/fst/compact/block_io.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/final_weight_store.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"
#include "speech/portable/fst/compact/split_compactor.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace fst_testing {
namespace {

using nlp_fst::StdArc;
using Float16Compactor = speech::Float16WeightCompactor<nlp_fst::TropicalWeight>;
using UnweightedCompactor = speech::UnweightedWeightCompactor<nlp_fst::TropicalWeight>;
using Float16Fst = speech::Float16SplitCompactFst<StdArc>;
using UnweightedFst = speech::UnweightedSplitCompactFst<StdArc>;

// Writes the sections in a fixed order: magic and version, arc offsets, arc store, arc-type bits,
// non-tree next states, final weights. The arc-type bits are written field by field instead of
// through a store object, so `bit_count`, `word_count` and `words` go out exactly as given even
// when they disagree.
template <class WeightCompactor>
void WriteBody(const SplitCompactParts& parts, std::ostream& out) {
  using Compactor = speech::SplitCompactor<StdArc, WeightCompactor>;
  const WeightCompactor weight_compactor;
  speech::block_io::WriteMagicAndVersion(out, Compactor::kMagic, Compactor::kVersion);
  CHECK(speech::EliasFanoArray(parts.arc_offsets, false).Write(out));
  CHECK((speech::ComponentMajorArcStore<StdArc, WeightCompactor>(
             weight_compactor, parts.arcs, parts.store_next_states, 3)
             .Write(out)));
  speech::block_io::WriteMagicAndVersion(out, speech::BitVectorArcTypeStore::kMagic,
                                         speech::BitVectorArcTypeStore::kVersion);
  // Every element of `words` is written, however many `word_count` claims.
  speech::block_io::WriteUint64(out, parts.bit_count);
  speech::block_io::WriteUint64(out, parts.word_count);
  for (const uint64_t word : parts.words) speech::block_io::WriteUint64(out, word);
  CHECK(nlp_fst::ShrunkDataAndReader(parts.non_tree_next_states, 3).Write(out));
  CHECK((speech::FinalWeightStore<int, WeightCompactor>(weight_compactor, parts.finals)
             .Write(out)));
}

}  // namespace

// Any type other than `kFloat16` names the unweighted compactor.
const std::string& TypeName(SplitCompactType type) {
  return type == SplitCompactType::kFloat16 ? Float16Fst::Compactor::Type()
                                            : UnweightedFst::Compactor::Type();
}

StdVectorFst MakeFst(int num_states, int start, const std::vector<ArcSpec>& arcs,
                     const std::vector<std::pair<int, float>>& finals) {
  StdVectorFst fst;
  // All states exist before any arc or final weight refers to them. A negative `start` leaves the
  // FST without a start state.
  for (int s = 0; s < num_states; ++s) fst.AddState();
  if (start >= 0) fst.SetStart(start);
  for (const ArcSpec& arc : arcs) {
    fst.AddArc(arc.from, StdArc(arc.ilabel, arc.olabel, arc.weight, arc.to));
  }
  for (const auto& [state, weight] : finals) fst.SetFinal(state, weight);
  return fst;
}

std::string SplitCompactFstBytes(const StdVectorFst& fst, SplitCompactType type, bool align) {
  std::ostringstream out;
  const nlp_fst::FstWriteOptions options("bytes", /*write_header=*/true, /*write_isymbols=*/true,
                                         /*write_osymbols=*/true, align);
  if (type == SplitCompactType::kFloat16) {
    CHECK(Float16Fst(fst).Write(out, options));
  } else {
    CHECK(UnweightedFst(fst).Write(out, options));
  }
  return out.str();
}

bool WriteSplitCompactFst(const StdVectorFst& fst, SplitCompactType type,
                          const std::string& path) {
  const std::string bytes = SplitCompactFstBytes(fst, type);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state is read after `close`, so a failed open, write or close each gives false.
  return static_cast<bool>(out);
}

SplitCompactParts PartsOf(const StdVectorFst& fst) {
  // The build data always comes from the Float16 compactor, whichever type the parts are later
  // written as.
  speech::SplitCompactor<StdArc, Float16Compactor>::FstData data(fst);
  SplitCompactParts parts;
  parts.arc_offsets = data.arc_offsets;
  parts.arcs = data.arcs;
  parts.bit_count = data.is_tree_arc.size();
  // Rounds up to whole words: 65 flags need 2 words.
  parts.word_count = (parts.bit_count + 63) / 64;
  parts.words.assign(parts.word_count, 0);
  for (size_t p = 0; p < data.is_tree_arc.size(); ++p) {
    // Flag p sets bit p % 64 of word p / 64. For example, p = 70 sets bit 6 of word 1.
    if (data.is_tree_arc[p]) parts.words[p / 64] |= uint64_t{1} << (p % 64);
  }
  parts.non_tree_next_states = data.non_tree_next_states;
  parts.finals = data.final_weights;
  return parts;
}

std::string WriteSplitCompactFile(const SplitCompactParts& parts, SplitCompactType type) {
  // `arc_offsets` holds one entry more than there are states, and its last entry is the arc count
  // used below.
  const int64_t num_states = static_cast<int64_t>(parts.arc_offsets.size()) - 1;
  nlp_fst::FstHeader header;
  header.SetFstType(TypeName(type));
  header.SetArcType(StdArc::Type());
  header.SetVersion(2);
  header.SetFlags(0);
  header.SetProperties(fst::kExpanded);
  // `SplitCompactParts` holds no start state, so the header uses state 0 whenever any state
  // exists.
  header.SetStart(num_states > 0 ? 0 : -1);
  header.SetNumStates(num_states);
  header.SetNumArcs(parts.arc_offsets.empty() ? 0 : parts.arc_offsets.back());
  std::ostringstream out;
  CHECK(header.Write(out, "parts"));
  if (type == SplitCompactType::kFloat16) {
    WriteBody<Float16Compactor>(parts, out);
  } else {
    WriteBody<UnweightedCompactor>(parts, out);
  }
  return out.str();
}

size_t BodyOffset(const std::string& file) {
  std::istringstream in(file);
  nlp_fst::FstHeader header;
  CHECK(header.Read(in, "file"));
  // The stream position after the header has been read is the first byte of the body.
  return static_cast<size_t>(in.tellg());
}

}  // namespace fst_testing
