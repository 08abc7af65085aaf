// Fuzz target: split-compact FST bodies of any bytes behind a valid OpenFst header, read through
// OpenFst's generic read. The first input byte picks the type (bit 0: unweighted) and the header
// version (bit 1: 1, aligned). An FST that reads gives every state's final weight, arc counts and
// arcs, with next states inside the FST, and the same arcs from a safe copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "absl/log/check.h"
#include "compat/nlp_fst/openfst.h"

using nlp_fst::StdArc;

namespace {

std::string Header(bool unweighted, bool aligned) {
  nlp_fst::FstHeader header;
  header.SetFstType(unweighted ? "split_compactor_standard_unweight_comp_tropical"
                               : "split_compactor_standard_flt16_weight_comp_tropical");
  header.SetArcType(StdArc::Type());
  header.SetVersion(aligned ? 1 : 2);
  header.SetFlags(aligned ? nlp_fst::FstHeader::IS_ALIGNED : 0);
  header.SetProperties(fst::kExpanded);
  header.SetStart(0);
  header.SetNumStates(1);
  header.SetNumArcs(0);
  std::ostringstream out;
  CHECK(header.Write(out, "fuzz"));
  return out.str();
}

void VisitEverything(const nlp_fst::Fst<StdArc>& fst) {
  const int num_states = fst::CountStates(fst);
  CHECK_EQ(fst.Start(), num_states > 0 ? 0 : fst::kNoStateId);
  std::unique_ptr<nlp_fst::Fst<StdArc>> copy(fst.Copy(/*safe=*/true));
  for (int s = 0; s < num_states; ++s) {
    fst.Final(s);
    const size_t num_arcs = fst.NumArcs(s);
    CHECK_LE(fst.NumInputEpsilons(s), num_arcs);
    CHECK_LE(fst.NumOutputEpsilons(s), num_arcs);
    fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(fst, s);
    fst::ArcIterator<nlp_fst::Fst<StdArc>> copied_arcs(*copy, s);
    for (; !arcs.Done(); arcs.Next(), copied_arcs.Next()) {
      CHECK(!copied_arcs.Done());
      const StdArc& arc = arcs.Value();
      CHECK_GE(arc.nextstate, 0);
      CHECK_LT(arc.nextstate, num_states);
      CHECK_EQ(arc.ilabel, copied_arcs.Value().ilabel);
      CHECK_EQ(arc.nextstate, copied_arcs.Value().nextstate);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::istringstream in(Header((data[0] & 1) != 0, (data[0] & 2) != 0) + body);
  std::unique_ptr<nlp_fst::Fst<StdArc>> fst(
      nlp_fst::Fst<StdArc>::Read(in, nlp_fst::FstReadOptions("fuzz")));
  if (fst != nullptr) VisitEverything(*fst);
  return 0;
}
