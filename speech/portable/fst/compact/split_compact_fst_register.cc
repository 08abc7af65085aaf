// Enters the two split-compact FST types into OpenFst's FST register for the standard arc when
// the library loads, so that OpenFst's generic read finds their reader by the type name in a
// file's header, and `Convert` their builder. The library links this unit whole, so its static
// initialisers run although nothing refers to them.
#include "compat/nlp_fst/openfst.h"
#include "speech/portable/fst/compact/split_compactor.h"

namespace speech {

using fst::StdArc;

REGISTER_FST(Float16SplitCompactFst, StdArc);
REGISTER_FST(UnweightedSplitCompactFst, StdArc);

}  // namespace speech
