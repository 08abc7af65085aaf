// Reading the FST files of transliteration models, which come from downloaded packages and so
// are outside data: every check that OpenFst's readers leave out is made here, before and after
// OpenFst reads the bytes, so that a damaged or hostile file is an error status and never a
// crash, an allocation the file cannot back or a search that runs without end.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<nlp_fst::Fst<StdArc>> fst, ReadModelFstFile("/m/a.fst"));
//   ...invert, sort...
//   RETURN_IF_ERROR(CheckInputEpsilonCycles(*cascade_fst, "/m/a.fst"));
//
// Before OpenFst reads a file, its header and layout are parsed here: the FST type must be one
// the models use ("vector", "const" or one of the split-compact types; a type OpenFst would have
// to look up in a shared library is never named to it), the arc type "standard", every string
// and symbol table inside the file, and the state and arc counts in the header (and, in a vector
// FST, in each state) must fit in the bytes that follow. A const FST's states must point into
// its arc array. OpenFst's exceptions (std::bad_alloc, std::length_error) are caught. After the
// read, an FST with states has a start state, the start state and every arc's next state lie
// inside the FST, labels are epsilon or Unicode code points, weights are members of the
// tropical semiring (no NaN, no minus infinity), and the properties the header claims agree
// with the arcs (OpenFst's algorithms trust them, for example to pick a topological-order
// queue). Symbol tables are not kept: the decoder's labels are code points.
//
// Errors are INTERNAL, with a message "FST file <name>: <reason>", for example
// "FST file /m/a.fst: arc 17 of state 3 goes to state 900 of 12".
//
// Thread-safety: the functions keep no state.
#ifndef NLP_PLENK_TRANSLIT_API_FST_MODEL_READER_H_
#define NLP_PLENK_TRANSLIT_API_FST_MODEL_READER_H_

#include <istream>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "compat/nlp_fst/openfst.h"

namespace translit {
namespace api {

// The largest label a model FST may hold: the last Unicode code point.
inline constexpr int kMaxModelFstLabel = 0x10FFFF;

// Reads the FST file at `path`, checked as above. The error names `path`; a file that cannot
// be opened is an error as well.
absl::StatusOr<std::unique_ptr<nlp_fst::Fst<nlp_fst::StdArc>>> ReadModelFstFile(
    absl::string_view path);

// Reads one FST from the rest of `stream` (to its end), checked as above; errors name `source`.
// Stream positions, which OpenFst's aligned formats depend on, are those of `stream`.
absl::StatusOr<std::unique_ptr<nlp_fst::Fst<nlp_fst::StdArc>>> ReadModelFstStream(
    std::istream& stream, absl::string_view source);

// Reads one FST from `bytes`, the contents of a file or stream named `source` whose first byte
// is at stream position `origin`.
absl::StatusOr<std::unique_ptr<nlp_fst::Fst<nlp_fst::StdArc>>> ReadModelFstBytes(
    absl::string_view bytes, int64_t origin, absl::string_view source);

// Refuses an FST that holds a cycle of input-epsilon arcs (arcs that read no input in the
// direction the FST is applied) with a negative total cost: composing it with any input gives a
// lattice whose best path does not exist, and OpenFst's searches would not end. Cycles of
// non-negative cost (for example insertions of letters that have no source character) are fine.
// The FST must have passed the checks above. INTERNAL naming `source` and a state on the cycle.
absl::Status CheckInputEpsilonCycles(const nlp_fst::ExpandedFst<nlp_fst::StdArc>& fst,
                                     absl::string_view source);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_FST_MODEL_READER_H_
