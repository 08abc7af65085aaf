/*
 * Literal global replacement that records its edits in an OffsetMap, and the Malayalam chillu
 * rewrite built from it. A single pass builds both the new text and a diff map of ICU edits. The
 * diff then goes into an empty caller map as it is, or is composed after the edits the caller's
 * map already holds. The chillu rewrite runs one such pass per table row, so the map grows by
 * composition each time.
 */
#include "nlp/preproc/upp2/text_rewrites.h"

#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {
namespace {

// One row of the chillu table: the three-code-point sequence and the atomic letter that replaces
// it.
struct Chillu {
  const char* sequence;  // consonant, virama, zero-width joiner
  const char* letter;
};

constexpr Chillu kChillus[] = {
    {"\u0D23\u0D4D\u200D", "\u0D7A"}, {"\u0D28\u0D4D\u200D", "\u0D7B"},
    {"\u0D30\u0D4D\u200D", "\u0D7C"}, {"\u0D32\u0D4D\u200D", "\u0D7D"},
    {"\u0D33\u0D4D\u200D", "\u0D7E"},
};

// A map holds edits when its fine iterator yields at least one step; a default-constructed map
// yields none.
bool HasEdits(const OffsetMap& map) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Edits::Iterator it = map.edit_log().getFineIterator();
  return it.next(status);
}

}  // namespace

void GlobalReplaceWithOffsetMap(absl::string_view pattern, absl::string_view replacement,
                                std::string* text, OffsetMap* offset_map) {
  CHECK(text != nullptr);
  CHECK(!pattern.empty());
  const absl::string_view source(*text);
  size_t found = source.find(pattern);
  if (found == absl::string_view::npos) return;

  std::string result;
  OffsetMap diff_offsetmap;
  icu::Edits* edits = diff_offsetmap.mutable_edit_log();
  size_t copied = 0;
  // Searching resumes after the end of the last match, so matches never overlap. For example,
  // pattern "aa" in "aaa" matches only at 0.
  for (; found != absl::string_view::npos; found = source.find(pattern, copied)) {
    absl::StrAppend(&result, source.substr(copied, found - copied), replacement);
    // An unchanged span is added only when it is non-empty, so adjacent matches add no empty span.
    if (found > copied) edits->addUnchanged(static_cast<int32_t>(found - copied));
    // Each match is logged as an insertion of the replacement followed by a deletion of the
    // pattern. For "a--b--c" with "--"→"+++", the log is unchanged 1, insert 3, delete 2,
    // unchanged 1, insert 3, delete 2, unchanged 1, which takes 7 bytes to 9.
    edits->addReplace(0, static_cast<int32_t>(replacement.size()));
    edits->addReplace(static_cast<int32_t>(pattern.size()), 0);
    copied = found + pattern.size();
  }
  absl::StrAppend(&result, source.substr(copied));
  if (copied < source.size()) edits->addUnchanged(static_cast<int32_t>(source.size() - copied));

  if (offset_map != nullptr) {
    if (HasEdits(*offset_map)) {
      // The copy is needed because ComposeOffsetMap writes its result into offset_map while it
      // reads the base.
      const OffsetMap base_offsetmap = *offset_map;
      // The diff is composed after the earlier edits, so offsets map all the way back to the
      // original text. A failed composition stops the process.
      CHECK(OffsetMap::ComposeOffsetMap(diff_offsetmap, base_offsetmap, offset_map));
    } else {
      *offset_map = std::move(diff_offsetmap);
    }
  }
  *text = std::move(result);
}

void NormalizeMalayalamChilluEncoding(std::string* text, OffsetMap* offset_map) {
  CHECK(text != nullptr);
  // The check comes before any pass, so malformed text is never partly rewritten.
  if (!UniLib::IsStructurallyValid(*text)) {
    LOG(ERROR) << "Invalid UTF-8";
    return;
  }
  for (const Chillu& chillu : kChillus) {
    GlobalReplaceWithOffsetMap(chillu.sequence, chillu.letter, text, offset_map);
  }
}

}  // namespace nlp
