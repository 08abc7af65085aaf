// Operations on UnicodeText for the neural translator's text handling: white-space trimming and
// collapsing with an offset map, lower-, upper- and fold-casing, collection of runs of characters
// that have a property, and `NormalizedText`, which pairs a text with a normal form of it and maps
// positions between the two.
//
//   UnicodeText clean = TrimWhitespace(text);
//   UnicodeTextUtils::NormalizedText matched(clean, UnicodeTextUtils::NormalizedText::MATCH,
//                                            /*plain_text=*/true, /*copy_source=*/false);
//   UnicodeText::const_iterator at = matched.MapDestinationIteratorToSource(it);
//
// Every function works on its arguments only and may run concurrently; a finished
// `NormalizedText` is read-only and may be shared between threads.
#ifndef UTIL_UTF8_INTERNAL_UNICODE_TEXT_UTILS_H_
#define UTIL_UTF8_INTERNAL_UNICODE_TEXT_UTILS_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicodeproperty.h"

// A copy of `text` without its leading and trailing white space (the Unicode White_Space
// property); empty for an empty or all-white-space text.
UnicodeText TrimWhitespace(const UnicodeText& text);

// UnicodeTextUtils::ToLower, ToUpper and ToFolded of `text`.
UnicodeText UnicodeToLower(const UnicodeText& text);
UnicodeText UnicodeToUpper(const UnicodeText& text);
UnicodeText UnicodeToFolded(const UnicodeText& text);

namespace UnicodeTextUtils {

// Appends to `runs`, without clearing it, the begin and end of every maximal run of characters
// that have `property`, in text order.
void FindSubstrings(
    const UnicodeText& text, const UnicodeProperty& property,
    std::vector<std::pair<UnicodeText::const_iterator, UnicodeText::const_iterator>>* runs);

// A copy of `text` without leading and trailing white space and with every inner run of white
// space replaced by one U+0020. When `map` is not null it is reset and receives the edits from
// `text` to the result, in bytes: removed runs as replacements by 0 bytes, collapsed runs as
// replacements by 1 byte, a run that is already a single U+0020 and the words as unchanged.
UnicodeText RemoveExtraWhitespace(const UnicodeText& text, OffsetMap* map);

// `text` with every character lower-cased, upper-cased or case-folded by the UTF-8 case-mapping
// tables; the result may be longer or shorter than the input.
UnicodeText ToLower(const UnicodeText& text);
UnicodeText ToUpper(const UnicodeText& text);
UnicodeText ToFolded(const UnicodeText& text);

// The longest prefix of `a`, as `a`'s own bytes, whose match-normalised form agrees character by
// character with the start of the match-normalised form of `b`. Invalid UTF-8 is matched as
// repaired text; the result never extends past `a`.
std::string LongestPrefix(absl::string_view a, absl::string_view b);

// A text with one normal form of it, and the mapping of positions between the two.
class NormalizedText {
 public:
  enum Type : int {
    NONE = 0,     // no change
    VNFC = 1,     // NormalizeUTF8::NormalizeToVNFC
    DISPLAY = 2,  // NormalizeUTF8::NormalizeForDisplay
    MATCH = 3,    // NormalizeUTF8::NormalizeForMatch, or NormalizeForMatchHtml for HTML
  };

  // Normalises `text`, which is plain text or, when `plain_text` is false, HTML. With
  // `copy_source` the object keeps its own copy of `text`; without, it aliases `text`, which
  // must then outlive the object. A type outside NONE to MATCH is a programming error (fatal).
  NormalizedText(const UnicodeText& text, Type type, bool plain_text, bool copy_source);

  NormalizedText(const NormalizedText&) = delete;
  NormalizedText& operator=(const NormalizedText&) = delete;

  const UnicodeText& source() const { return src_; }
  const UnicodeText& destination() const { return dst_; }
  Type type() const { return type_; }
  bool plain_text() const { return plain_text_; }

  // The first position at or after `it` in the source (or destination) whose offset, mapped to
  // the other text and back, both aligned to character starts, gives itself; the end if none.
  // `it` must lie within the text, begin and end included (fatal otherwise).
  UnicodeText::const_iterator AlignSourceIterator(UnicodeText::const_iterator it) const;
  UnicodeText::const_iterator AlignDestinationIterator(UnicodeText::const_iterator it) const;

  // The position in the other text that the aligned position of `it` maps to.
  UnicodeText::const_iterator MapSourceIteratorToDestination(UnicodeText::const_iterator it) const;
  UnicodeText::const_iterator MapDestinationIteratorToSource(UnicodeText::const_iterator it) const;

  // "{NormalizedText src=... dst=... type=Match plainText map=...}" (" HTML" for HTML).
  std::string DebugString() const;

 private:
  // Byte offsets mapped between the texts, aligned to character starts. An empty edit list is
  // the identity.
  int MapForward(int offset) const;
  int MapBack(int offset) const;

  UnicodeText src_;
  UnicodeText dst_;
  Type type_;
  bool plain_text_;
  // The edits that turn `src_` into `dst_`, in bytes.
  OffsetMap map_;
};

}  // namespace UnicodeTextUtils

#endif  // UTIL_UTF8_INTERNAL_UNICODE_TEXT_UTILS_H_
