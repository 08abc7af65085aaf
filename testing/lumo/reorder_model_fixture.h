// A word-reordering model image for tests: a part-of-speech tagger that tags "la" DET, "casa" NOUN
// and "blanca" ADJ (by the word's first byte) and a sorter that swaps an ADJ on top of a NOUN,
// else shifts while it can, else appends, so "la casa blanca" sorts to [0, 2, 1]. Never linked
// into nvotranslate.
#ifndef TESTING_LUMO_REORDER_MODEL_FIXTURE_H_
#define TESTING_LUMO_REORDER_MODEL_FIXTURE_H_

#include <string>

namespace testing_lumo {

struct ReorderModelOptions {
  bool with_network = true;       // the sorter's "network" input
  bool with_pos_network = true;   // the tagger's "pos-network" input
};

// The model image (a data store with "TASK-SPEC-#@" and the inputs).
std::string ReorderModelImage(const ReorderModelOptions& options = ReorderModelOptions());

}  // namespace testing_lumo

#endif  // TESTING_LUMO_REORDER_MODEL_FIXTURE_H_
