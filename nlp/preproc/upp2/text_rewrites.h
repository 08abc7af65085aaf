// Text rewrites that keep an offset map of their edits, so that offsets into the rewritten text
// can be mapped back to the text before: a global literal replacement, and the Malayalam chillu
// rewrite built on it.
//
//   OffsetMap map;                                   // from an earlier rewrite, or fresh
//   nlp::NormalizeMalayalamChilluEncoding(&text, &map);
//
// A null map records nothing. A non-null map that already holds edits receives this rewrite's
// edits composed after its own; a fresh map receives this rewrite's edits alone. Thread-safe on
// distinct texts and maps.
#ifndef NLP_PREPROC_UPP2_TEXT_REWRITES_H_
#define NLP_PREPROC_UPP2_TEXT_REWRITES_H_

#include <string>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/offset_map.h"

namespace nlp {

// Replaces every occurrence of `pattern` (not empty) in `*text` (not null), left to right and
// without overlaps, by `replacement`. Nothing changes, the map included, when there is none.
void GlobalReplaceWithOffsetMap(absl::string_view pattern, absl::string_view replacement,
                                std::string* text, OffsetMap* offset_map);

// Rewrites each consonant + virama + zero-width joiner (U+0D23, U+0D28, U+0D30, U+0D32 or U+0D33,
// then U+0D4D U+200D) into the atomic chillu letter U+0D7A to U+0D7E. A text that is not
// structurally valid UTF-8 is logged and left unchanged.
void NormalizeMalayalamChilluEncoding(std::string* text, OffsetMap* offset_map);

}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_TEXT_REWRITES_H_
