/*
 * Utilities over UnicodeText: whitespace trimming and collapsing, case mapping, splitting into
 * runs of a Unicode property, and NormalizedText, which pairs a source text with its normalized
 * form and an OffsetMap between their byte offsets. NormalizedText does all normalization in its
 * constructor; its mapping methods then convert offsets or iterators in either direction, first
 * moving an iterator forward to a position that survives the round trip through the map.
 * LongestPrefix builds on it: it match-normalizes both strings, compares code points, and maps the
 * stopping point back to a byte length in the first string.
 */
#include "util/utf8/internal/unicode_text_utils.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "unicode/edits.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace {

absl::string_view Bytes(const UnicodeText& text) {
  return absl::string_view(text.utf8_data(), static_cast<size_t>(text.utf8_length()));
}

// Callers pass `first` at or before `last`, both in the same text, so the difference is a
// non-negative byte count.
absl::string_view Bytes(UnicodeText::const_iterator first, UnicodeText::const_iterator last) {
  return absl::string_view(first.utf8_data(),
                          static_cast<size_t>(last.utf8_data() - first.utf8_data()));
}

int ByteLength(UnicodeText::const_iterator first, UnicodeText::const_iterator last) {
  return static_cast<int>(last.utf8_data() - first.utf8_data());
}

// Case mapping of valid text gives valid text, so the result is taken over without a check.
UnicodeText FromMapped(const std::string& mapped) {
  UnicodeText text;
  text.UnsafeCopyUTF8(mapped.data(), static_cast<int>(mapped.size()));
  return text;
}

// Name used by DebugString; a value outside the enum gives an empty string.
const char* TypeName(UnicodeTextUtils::NormalizedText::Type type) {
  switch (type) {
    case UnicodeTextUtils::NormalizedText::NONE:
      return "None";
    case UnicodeTextUtils::NormalizedText::VNFC:
      return "VNFC";
    case UnicodeTextUtils::NormalizedText::DISPLAY:
      return "Display";
    case UnicodeTextUtils::NormalizedText::MATCH:
      return "Match";
  }
  return "";
}

}  // namespace

// Span gives the byte count of leading whitespace and BackSpan the trailing count of what remains;
// e.g. "  ab \n" gives 2, then 2 of "ab \n", leaving "ab". All-whitespace input leaves nothing,
// and the unchecked copy is valid because both cuts fall on character boundaries of valid text.
UnicodeText TrimWhitespace(const UnicodeText& text) {
  const UnicodeProperty& whitespace = *UnicodeProps::Whitespace();
  const absl::string_view bytes = Bytes(text);
  const int leading = whitespace.Span(bytes.data(), static_cast<int>(bytes.size()));
  const absl::string_view rest = bytes.substr(static_cast<size_t>(leading));
  const int trailing = whitespace.BackSpan(rest.data(), static_cast<int>(rest.size()));
  UnicodeText trimmed;
  trimmed.UnsafeCopyUTF8(rest.data(), static_cast<int>(rest.size()) - trailing);
  return trimmed;
}

// Forward to the UnicodeTextUtils versions.
UnicodeText UnicodeToLower(const UnicodeText& text) { return UnicodeTextUtils::ToLower(text); }
UnicodeText UnicodeToUpper(const UnicodeText& text) { return UnicodeTextUtils::ToUpper(text); }
UnicodeText UnicodeToFolded(const UnicodeText& text) { return UnicodeTextUtils::ToFolded(text); }

namespace UnicodeTextUtils {

// Appends one [start, end) pair for each maximal run of characters that have the property, without
// clearing `runs` first; SpanNot skips the characters between runs.
void FindSubstrings(
    const UnicodeText& text, const UnicodeProperty& property,
    std::vector<std::pair<UnicodeText::const_iterator, UnicodeText::const_iterator>>* runs) {
  const UnicodeText::const_iterator end = text.end();
  UnicodeText::const_iterator it = property.SpanNot(text.begin(), end);
  while (it != end) {
    const UnicodeText::const_iterator run_end = property.Span(it, end);
    runs->emplace_back(it, run_end);
    it = property.SpanNot(run_end, end);
  }
}

// Drops leading and trailing whitespace and turns each interior run into one ASCII space; with a
// map, the edit log records bytes, e.g. "  a\t\tb " gives replace(2,0), unchanged(1),
// replace(2,1), unchanged(1), replace(1,0) for "a b".
UnicodeText RemoveExtraWhitespace(const UnicodeText& text, OffsetMap* map) {
  const UnicodeProperty& whitespace = *UnicodeProps::Whitespace();
  icu::Edits* edits = nullptr;
  if (map != nullptr) {
    edits = map->mutable_edit_log();
    // Reset so the log describes only this call's edits.
    edits->reset();
  }
  const UnicodeText::const_iterator end = text.end();
  UnicodeText result;
  UnicodeText::const_iterator it = whitespace.Span(text.begin(), end);
  if (edits != nullptr && it != text.begin()) edits->addReplace(ByteLength(text.begin(), it), 0);
  while (it != end) {
    const UnicodeText::const_iterator word_end = whitespace.SpanNot(it, end);
    const absl::string_view word = Bytes(it, word_end);
    result.UnsafeAppendUTF8(word.data(), static_cast<int>(word.size()));
    if (edits != nullptr) edits->addUnchanged(static_cast<int>(word.size()));
    // The last word reached the end, so there is no trailing whitespace to record.
    if (word_end == end) break;
    const UnicodeText::const_iterator space_end = whitespace.Span(word_end, end);
    const int space_bytes = ByteLength(word_end, space_end);
    if (space_end == end) {
      if (edits != nullptr) edits->addReplace(space_bytes, 0);
      break;
    }
    result.push_back(' ');
    if (edits != nullptr) {
      // A single ASCII space maps to itself, so it is logged as unchanged rather than as a
      // replacement.
      if (space_bytes == 1 && *word_end == ' ') {
        edits->addUnchanged(1);
      } else {
        edits->addReplace(space_bytes, 1);
      }
    }
    it = space_end;
  }
  return result;
}

// The UniLib case mappings work on raw bytes; FromMapped takes the result without validating it
// again.
UnicodeText ToLower(const UnicodeText& text) { return FromMapped(UniLib::ToLower(Bytes(text))); }
UnicodeText ToUpper(const UnicodeText& text) { return FromMapped(UniLib::ToUpper(Bytes(text))); }
UnicodeText ToFolded(const UnicodeText& text) {
  return FromMapped(UniLib::ToFolded(Bytes(text)));
}

// Each input is aliased if valid, or else repaired into a copy; neither NormalizedText copies its
// source, so both must outlive the comparison.
std::string LongestPrefix(absl::string_view a, absl::string_view b) {
  UnicodeText a_text;
  a_text.PointToUTF8(a.data(), static_cast<int>(a.size()));
  UnicodeText b_text;
  b_text.PointToUTF8(b.data(), static_cast<int>(b.size()));
  const NormalizedText a_matched(a_text, NormalizedText::MATCH, /*plain_text=*/true,
                                 /*copy_source=*/false);
  const NormalizedText b_matched(b_text, NormalizedText::MATCH, /*plain_text=*/true,
                                 /*copy_source=*/false);
  UnicodeText::const_iterator a_it = a_matched.destination().begin();
  UnicodeText::const_iterator b_it = b_matched.destination().begin();
  const UnicodeText::const_iterator a_end = a_matched.destination().end();
  const UnicodeText::const_iterator b_end = b_matched.destination().end();
  while (a_it != a_end && b_it != b_end && *a_it == *b_it) {
    ++a_it;
    ++b_it;
  }
  // Mapping back may first move a_it forward to a position that round-trips through the offset
  // map.
  const UnicodeText::const_iterator in_a = a_matched.MapDestinationIteratorToSource(a_it);
  // A repaired copy of invalid input has the input's length, but never read past `a`.
  const size_t length = std::min(
      a.size(), static_cast<size_t>(in_a.utf8_data() - a_matched.source().utf8_data()));
  return std::string(a.substr(0, length));
}

// With copy_source false, src_ aliases `text`, which must then outlive this object; NONE leaves
// map_ without edits, so the mapping methods return offsets unchanged.
NormalizedText::NormalizedText(const UnicodeText& text, Type type, bool plain_text,
                               bool copy_source)
    : type_(type), plain_text_(plain_text) {
  if (copy_source) {
    src_.Copy(text);
  } else {
    src_.PointTo(text);
  }
  const absl::string_view source = Bytes(src_);
  std::string normalized;
  switch (type) {
    case NONE:
      normalized = std::string(source);
      break;
    case VNFC:
      nlp::NormalizeUTF8::NormalizeToVNFC(source, plain_text, &normalized, &map_);
      break;
    case DISPLAY:
      nlp::NormalizeUTF8::NormalizeForDisplay(source, plain_text, &normalized, &map_);
      break;
    case MATCH:
      if (plain_text) {
        nlp::NormalizeUTF8::NormalizeForMatch(source, &normalized, &map_);
      } else {
        nlp::NormalizeUTF8::NormalizeForMatchHtml(source, &normalized, &map_);
      }
      break;
    default:
      LOG(FATAL) << "Unknown Normalization type: " << static_cast<int>(type);
  }
  // The normalizer's output is validated and repaired on its way into dst_.
  dst_.CopyUTF8(normalized.data(), static_cast<int>(normalized.size()));
}

// An empty edit log means identical byte offsets on both sides, so the offset is returned without
// building a map.
int NormalizedText::MapForward(int offset) const {
  icu::Edits::Iterator edits = map_.edit_log().getCoarseIterator();
  UErrorCode status = U_ZERO_ERROR;
  if (!edits.next(status)) return offset;
  // Mapping moves the map's cached iterator; a private copy keeps this object read-only.
  OffsetMap map = map_;
  return map.MapForwardAligned(offset, Bytes(src_), Bytes(dst_));
}

int NormalizedText::MapBack(int offset) const {
  icu::Edits::Iterator edits = map_.edit_log().getCoarseIterator();
  UErrorCode status = U_ZERO_ERROR;
  if (!edits.next(status)) return offset;
  OffsetMap map = map_;
  return map.MapBackAligned(offset, Bytes(src_), Bytes(dst_));
}

// Walks forward one character at a time until the byte offset survives mapping forward and back,
// falling back to end(); each test copies the map twice, so a long unaligned stretch is costly.
UnicodeText::const_iterator NormalizedText::AlignSourceIterator(
    UnicodeText::const_iterator it) const {
  CHECK(it >= src_.begin());
  CHECK(it <= src_.end());
  for (; it != src_.end(); ++it) {
    const int offset = ByteLength(src_.begin(), it);
    if (MapBack(MapForward(offset)) == offset) return it;
  }
  return it;
}

// The mirror of AlignSourceIterator, checking back-then-forward round trips on destination
// offsets.
UnicodeText::const_iterator NormalizedText::AlignDestinationIterator(
    UnicodeText::const_iterator it) const {
  CHECK(it >= dst_.begin());
  CHECK(it <= dst_.end());
  for (; it != dst_.end(); ++it) {
    const int offset = ByteLength(dst_.begin(), it);
    if (MapForward(MapBack(offset)) == offset) return it;
  }
  return it;
}

// The aligned source offset is mapped to a destination byte offset, which MakeIterator requires to
// be a character start.
UnicodeText::const_iterator NormalizedText::MapSourceIteratorToDestination(
    UnicodeText::const_iterator it) const {
  const UnicodeText::const_iterator aligned = AlignSourceIterator(it);
  return dst_.MakeIterator(dst_.utf8_data() + MapForward(ByteLength(src_.begin(), aligned)));
}

UnicodeText::const_iterator NormalizedText::MapDestinationIteratorToSource(
    UnicodeText::const_iterator it) const {
  const UnicodeText::const_iterator aligned = AlignDestinationIterator(it);
  return src_.MakeIterator(src_.utf8_data() + MapBack(ByteLength(dst_.begin(), aligned)));
}

std::string NormalizedText::DebugString() const {
  return absl::StrCat("{NormalizedText src=", src_.DebugString(), " dst=", dst_.DebugString(),
                      " type=", TypeName(type_), plain_text_ ? " plainText" : " HTML",
                      " map=", map_.DebugString(), "}");
}

}  // namespace UnicodeTextUtils
