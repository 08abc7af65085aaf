// The one way into OpenFst. Every file that needs OpenFst includes this header, never an
// `<fst/...>` header directly.
//
// OpenFst's headers define global `LOG`, `VLOG`, `CHECK*`, `DCHECK*`, `DEFINE_*` and `DECLARE_*`
// macros of their own, which would silently replace the project's logging and checks in every
// file that includes them. This header saves those macros, includes OpenFst without them and
// restores them afterwards, so that before and after it the project's definitions (or none) hold.
// OpenFst's own inline code keeps the macros it was written with.
//
// OpenFst's names are used under `nlp_fst::`. It is a namespace of its own, not an alias of
// `fst`, so that the project's compact FST code can add its classes to it.
//
// OpenFst's flags.h declares a global `FlagRegisterer`, as does base/commandlineflags.h: no file
// may include both headers. libfst also exports global `FLAGS_v`, `FLAGS_help`, `FLAGS_helpshort`
// and `FLAGS_fst_*` variables; never define a global variable or flag of those names.
//
// Besides the compact FST template and the FST-type register, the header brings in what the
// compact FST's builder and tests use: the generic state visit with its queues, property checks,
// the bit vector rank index of the n-gram extension (in libfstngram), vector FSTs, composition,
// inversion, arc sorting, shortest paths and distances; for the transliteration decoder and
// rescorer also concatenation, epsilon removal and the string compiler and printer. OpenFst's
// `REGISTER_FST` macro stays defined.
//
// Notes on OpenFst 1.7.9, as Debian ships it:
// - `AlignInput` and `AlignOutput` take no alignment argument; they always align the stream
//   position to 16 bytes.
// - `MappedFile::Map` maps the data when asked and the stream allows it, else reads it into a
//   heap region aligned to 16 bytes.
#ifndef COMPAT_NLP_FST_OPENFST_H_
#define COMPAT_NLP_FST_OPENFST_H_

#pragma push_macro("LOG")
#pragma push_macro("VLOG")
#pragma push_macro("CHECK")
#pragma push_macro("CHECK_EQ")
#pragma push_macro("CHECK_NE")
#pragma push_macro("CHECK_LT")
#pragma push_macro("CHECK_LE")
#pragma push_macro("CHECK_GT")
#pragma push_macro("CHECK_GE")
#pragma push_macro("DCHECK")
#pragma push_macro("DCHECK_EQ")
#pragma push_macro("DCHECK_NE")
#pragma push_macro("DCHECK_LT")
#pragma push_macro("DCHECK_LE")
#pragma push_macro("DCHECK_GT")
#pragma push_macro("DCHECK_GE")
#pragma push_macro("DEFINE_VAR")
#pragma push_macro("DEFINE_bool")
#pragma push_macro("DEFINE_string")
#pragma push_macro("DEFINE_int32")
#pragma push_macro("DEFINE_int64")
#pragma push_macro("DEFINE_uint64")
#pragma push_macro("DEFINE_double")
#pragma push_macro("DECLARE_bool")
#pragma push_macro("DECLARE_string")
#pragma push_macro("DECLARE_int32")
#pragma push_macro("DECLARE_int64")
#pragma push_macro("DECLARE_uint64")
#pragma push_macro("DECLARE_double")
#undef LOG
#undef VLOG
#undef CHECK
#undef CHECK_EQ
#undef CHECK_NE
#undef CHECK_LT
#undef CHECK_LE
#undef CHECK_GT
#undef CHECK_GE
#undef DCHECK
#undef DCHECK_EQ
#undef DCHECK_NE
#undef DCHECK_LT
#undef DCHECK_LE
#undef DCHECK_GT
#undef DCHECK_GE
#undef DEFINE_VAR
#undef DEFINE_bool
#undef DEFINE_string
#undef DEFINE_int32
#undef DEFINE_int64
#undef DEFINE_uint64
#undef DEFINE_double
#undef DECLARE_bool
#undef DECLARE_string
#undef DECLARE_int32
#undef DECLARE_int64
#undef DECLARE_uint64
#undef DECLARE_double

#include <fst/arcsort.h>
#include <fst/compact-fst.h>
#include <fst/compose.h>
#include <fst/concat.h>
#include <fst/extensions/ngram/bitmap-index.h>
#include <fst/invert.h>
#include <fst/mapped-file.h>
#include <fst/properties.h>
#include <fst/queue.h>
#include <fst/register.h>
#include <fst/rmepsilon.h>
#include <fst/shortest-path.h>
#include <fst/string.h>
#include <fst/util.h>
#include <fst/vector-fst.h>
#include <fst/visit.h>

#pragma pop_macro("DECLARE_double")
#pragma pop_macro("DECLARE_uint64")
#pragma pop_macro("DECLARE_int64")
#pragma pop_macro("DECLARE_int32")
#pragma pop_macro("DECLARE_string")
#pragma pop_macro("DECLARE_bool")
#pragma pop_macro("DEFINE_double")
#pragma pop_macro("DEFINE_uint64")
#pragma pop_macro("DEFINE_int64")
#pragma pop_macro("DEFINE_int32")
#pragma pop_macro("DEFINE_string")
#pragma pop_macro("DEFINE_bool")
#pragma pop_macro("DEFINE_VAR")
#pragma pop_macro("DCHECK_GE")
#pragma pop_macro("DCHECK_GT")
#pragma pop_macro("DCHECK_LE")
#pragma pop_macro("DCHECK_LT")
#pragma pop_macro("DCHECK_NE")
#pragma pop_macro("DCHECK_EQ")
#pragma pop_macro("DCHECK")
#pragma pop_macro("CHECK_GE")
#pragma pop_macro("CHECK_GT")
#pragma pop_macro("CHECK_LE")
#pragma pop_macro("CHECK_LT")
#pragma pop_macro("CHECK_NE")
#pragma pop_macro("CHECK_EQ")
#pragma pop_macro("CHECK")
#pragma pop_macro("VLOG")
#pragma pop_macro("LOG")

namespace nlp_fst {

// Regions of memory-mapped or heap-held file data.
using fst::MappedFile;

// Stream alignment to 16 bytes, as OpenFst's own file formats use it.
using fst::AlignInput;
using fst::AlignOutput;

// FSTs over the standard arc (tropical weights), their files and the compact FST template.
using fst::BitmapIndex;
using fst::CompactFst;
using fst::Fst;
using fst::FstHeader;
using fst::FstReadOptions;
using fst::FstWriteOptions;
using fst::StdArc;
using fst::TropicalWeight;
using fst::VectorFst;

// What the transliteration FST decoder and rescorer use: cascades read by type, inverted,
// arc-sorted and composed, best paths and shortest distances, lattices concatenated and freed of
// epsilons, strings of UTF-8 code point or symbol-table labels.
using fst::ArcIterator;
using fst::ArcSort;
using fst::AUTO_FILTER;
using fst::Compose;
using fst::ComposeOptions;
using fst::Concat;
using fst::ExpandedFst;
using fst::ILabelCompare;
using fst::Invert;
using fst::kAcyclic;
using fst::kCyclic;
using fst::kExpanded;
using fst::kNoStateId;
using fst::LabelsToString;
using fst::MutableFst;
using fst::RmEpsilon;
using fst::ShortestDistance;
using fst::ShortestPath;
using fst::StateIterator;
using fst::StringCompiler;
using fst::StringPrinter;
using fst::SymbolTable;
using fst::TokenType;

}  // namespace nlp_fst

#endif  // COMPAT_NLP_FST_OPENFST_H_
