/*
 * Normalises UTF-8 text with ICU Normalizer2: NFC for the VNFC and display forms, and a normaliser
 * loaded from embedded data for matching. It also maps non-ASCII decimal digits to ASCII. The
 * HTML-aware forms run NormalizePlus, which scans for special places and normalises the ordinary
 * text between them. Text that could still compose across a special place is held pending until a
 * normalisation boundary. Edits go into the edit log of an OffsetMap so output offsets can be
 * mapped back to the input.
 */
#include "nlp/preproc/internal/normalize_utf8.h"

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/icu/error_code.h"
#include "nlp/preproc/internal/html_utils.h"
#include "unicode/bytestream.h"
#include "unicode/stringpiece.h"
#include "unicode/uchar.h"
#include "unicode/udata.h"
#include "unicode/utf8.h"

namespace nlp {
namespace {

#include "nlp/preproc/internal/n4m_data.inc"

// The name under which the matching data package is registered with ICU's data loader.
constexpr char kN4mPackageName[] = "nvon4m";

// kVnfc: "<" and ">" are copied as they are and references are decoded. kDisplay: the same, and
// bidi controls are removed. kMatch: "<" and ">" are ordinary text, and fullwidth markup is
// escaped.
enum class RuleSet { kVnfc, kDisplay, kMatch };

// Escaped forms of the markup characters, indexed by code point minus 34.
const char* const kSpecials[29] = {
    "&quot;", nullptr, nullptr, nullptr, "&amp;", "&apos;", nullptr, nullptr, nullptr, nullptr,
    nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr, nullptr, nullptr,
    nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr,  "&lt;",  nullptr, "&gt;",
};

const char* EscapeOf(int code_point) {
  // U+FF02 to U+FF1E shift down to ASCII, e.g. U+FF1C becomes 0x3C and then "&lt;".
  if (code_point >= 0xFF02 && code_point <= 0xFF1E) code_point -= 0xFF00 - 0x20;
  // Only code points 34 to 62 have slots in kSpecials.
  if (code_point < 34 || code_point >= 34 + 29) return nullptr;
  return kSpecials[code_point - 34];
}

// Fullwidth quote, ampersand, apostrophe, less-than and greater-than: the fullwidth forms of the
// kSpecials entries.
bool IsFullwidthMarkup(int c) {
  return c == 0xFF02 || c == 0xFF06 || c == 0xFF07 || c == 0xFF1C || c == 0xFF1E;
}

// U+202A to U+202E are the embedding and override controls; U+2066 to U+2069 are the isolates.
bool IsBidiControl(int c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendUTF8(int code_point, std::string* out) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  // A code point U8_APPEND cannot encode sets `error`, and then nothing is appended.
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, code_point, error);
  if (!error) out->append(buffer, length);
}

// Normalises `text` and appends it to `out`, adding the edits to `edits` when not null. Without
// a normaliser the text is copied.
void NormalizeInto(const icu::Normalizer2* normalizer, absl::string_view text, std::string* out,
                   icu::Edits* edits) {
  // Empty text adds no edit at all, not even an unchanged one.
  if (text.empty()) return;
  if (normalizer == nullptr) {
    out->append(text.data(), text.size());
    if (edits != nullptr) edits->addUnchanged(static_cast<int32_t>(text.size()));
    return;
  }
  icu::StringByteSink<std::string> sink(out);
  zellicu::ErrorCode status;
  // U_EDITS_NO_RESET appends to the edits already there, so successive calls build one log for the
  // whole output.
  normalizer->normalizeUTF8(U_EDITS_NO_RESET,
                            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            edits, status);
}

// A special place of the general procedure.
struct Special {
  // kCopy keeps its bytes, kEscape writes `escape`, kRemove writes nothing, and kDecoded adds
  // `code_point` to the pending text.
  enum Kind { kEnd, kCopy, kEscape, kRemove, kDecoded } kind = kEnd;
  int length = 0;          // bytes of the input it occupies
  const char* escape = nullptr;
  int code_point = 0;      // for kDecoded
};

// Writes `text_` into `out_` in one pass. `pending_` holds text that may still compose with what
// follows, and the input bytes it covers are pending_source_begin_ and pending_source_length_.
// Flush normalises it and records it as one edit.
class NormalizePlus {
 public:
  NormalizePlus(const icu::Normalizer2* normalizer, RuleSet rules, bool decode_html,
                absl::string_view text, std::string* out, icu::Edits* edits)
      : normalizer_(normalizer), rules_(rules), decode_html_(decode_html), text_(text),
        out_(out), edits_(edits) {}

  void Run() {
    int pos = 0;
    while (true) {
      Special special;
      // Bytes from `pos` up to `p` are ordinary text.
      const int p = FindSpecial(pos, &special);
      int from = pos;
      if (HasPending()) {
        // Pending text takes ordinary text up to the next boundary before it is normalised.
        const int q = ExtendForward(pos, p);
        AddToPending(pos, q);
        from = q;
        if (q < p) Flush();
      }
      if (!HasPending()) {
        // Hand the ordinary text on up to a boundary; keep the rest pending when the special
        // place may join with what follows it.
        const bool joins =
            special.kind == Special::kRemove ||
            (special.kind == Special::kDecoded && !BoundaryBefore(special.code_point));
        // Example under NFC: in "e&#x301;", U+0301 has no boundary before it, so "e" is walked
        // back into pending. The decoded U+0301 is added, and the later flush writes "é" (2 bytes)
        // as one replace edit over 8 input bytes.
        const int cut = joins ? WalkBack(from, p) : p;
        NormalizeInto(normalizer_, text_.substr(from, cut - from), out_, edits_);
        AddToPending(cut, p);
      }
      switch (special.kind) {
        case Special::kEnd:
          Flush();
          return;
        case Special::kCopy:
        case Special::kEscape: {
          // Flushing first keeps text from composing across a copied or escaped place.
          Flush();
          const absl::string_view written = special.kind == Special::kCopy
                                                ? text_.substr(p, special.length)
                                                : absl::string_view(special.escape);
          out_->append(written.data(), written.size());
          if (edits_ != nullptr) {
            if (special.kind == Special::kCopy) {
              edits_->addUnchanged(special.length);
            } else {
              edits_->addReplace(special.length, static_cast<int32_t>(written.size()));
            }
          }
          break;
        }
        case Special::kRemove:
          // The removed bytes count as pending input but add no output, so the text on both sides
          // can still compose: "e", a bidi control and U+0301 become "é".
          AddSourceToPending(p, special.length);
          break;
        case Special::kDecoded:
          if (BoundaryBefore(special.code_point)) Flush();
          AddSourceToPending(p, special.length);
          // The decoded character goes into pending, not straight into the output, so it is
          // normalised together with its neighbours.
          AppendUTF8(special.code_point, &pending_);
          if (BoundaryAfter(special.code_point)) Flush();
          break;
      }
      // kEnd returns above, so `pos` always moves past a place of non-zero length.
      pos = p + special.length;
    }
  }

 private:
  bool BoundaryBefore(int c) const {
    // Without a normaliser every position is a boundary, so nothing is walked back or extended.
    return normalizer_ == nullptr || normalizer_->hasBoundaryBefore(c);
  }
  bool BoundaryAfter(int c) const {
    return normalizer_ == nullptr || normalizer_->hasBoundaryAfter(c);
  }

  // Decodes the code point at `pos`; malformed bytes read as U+FFFD of their length.
  int CodePointAt(int pos, int* length) const {
    int32_t i = pos;
    UChar32 c;
    U8_NEXT(text_.data(), i, static_cast<int32_t>(text_.size()), c);
    *length = i - pos;
    // U8_NEXT returns a negative value for malformed bytes and still advances `i` past them.
    return c < 0 ? 0xFFFD : c;
  }

  // The position of the next special place at or after `pos`, described in `*special`; the end
  // of the text when there is none.
  int FindSpecial(int pos, Special* special) const {
    const int n = static_cast<int>(text_.size());
    for (int i = pos; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(text_[i]);
      if ((b == '<' || b == '>') && rules_ != RuleSet::kMatch) {
        special->kind = Special::kCopy;
        special->length = 1;
        return i;
      }
      if (b == '&' && decode_html_) {
        int consumed = 0;
        // Only a valid reference counts as special; any other "&" stays ordinary text.
        const int c = utf8::HtmlUtils::ReadEntity(text_.data() + i, n - i, &consumed);
        if (c >= 0) {
          special->length = consumed;
          ClassifyDecoded(c, special);
          return i;
        }
        continue;
      }
      // These lead bytes are a quick filter: 0xE2 begins U+2000 to U+2FFF, where the bidi controls
      // lie, and 0xEF begins U+F000 to U+FFFF, where the fullwidth forms lie.
      if ((b == 0xE2 && rules_ == RuleSet::kDisplay) || (b == 0xEF && rules_ == RuleSet::kMatch)) {
        // A three-byte sequence cut off by the end of the text stays ordinary text.
        if (i + 3 > n) continue;
        int length = 0;
        const int c = CodePointAt(i, &length);
        if (length != 3) continue;
        if (rules_ == RuleSet::kDisplay && IsBidiControl(c)) {
          special->kind = Special::kRemove;
          special->length = 3;
          return i;
        }
        if (rules_ == RuleSet::kMatch && IsFullwidthMarkup(c)) {
          special->kind = Special::kEscape;
          special->escape = EscapeOf(c);
          special->length = 3;
          return i;
        }
      }
    }
    special->kind = Special::kEnd;
    special->length = 0;
    return n;
  }

  void ClassifyDecoded(int c, Special* special) const {
    // Only ASCII references can map to an escape, so "&#60;" is written as "&lt;" and never as a
    // bare "<".
    const char* escape = c < 0x80 ? EscapeOf(c) : nullptr;
    // Under kMatch a reference to a fullwidth markup character is escaped like the raw character.
    if (escape == nullptr && rules_ == RuleSet::kMatch && IsFullwidthMarkup(c)) escape = EscapeOf(c);
    if (escape != nullptr) {
      special->kind = Special::kEscape;
      special->escape = escape;
    } else if (rules_ == RuleSet::kDisplay && IsBidiControl(c)) {
      special->kind = Special::kRemove;
    } else {
      special->kind = Special::kDecoded;
      special->code_point = c;
    }
  }

  // Walks back from `end` (not below `begin`) to a point after which the text may join what
  // follows: stops after a code point with a boundary after it, or before one with a boundary
  // before it.
  int WalkBack(int begin, int end) const {
    // Example: walking back over "ab" plus U+0301 stops before "b" if "b" has a boundary before
    // it. Then "b" and the mark stay pending.
    int cut = end;
    while (cut > begin) {
      int32_t i = cut;
      UChar32 c;
      U8_PREV(text_.data(), begin, i, c);
      if (c < 0) c = 0xFFFD;
      if (BoundaryAfter(c)) break;
      cut = i;
      if (BoundaryBefore(c)) break;
    }
    return cut;
  }

  // Extends pending text forward from `begin` (not beyond `end`): up to the next code point with
  // a boundary before it, or up to and including one with a boundary after it.
  int ExtendForward(int begin, int end) const {
    // Stops before a code point that starts a new unit, or just after one that ends a unit.
    int q = begin;
    while (q < end) {
      int length = 0;
      const int c = CodePointAt(q, &length);
      if (BoundaryBefore(c)) break;
      q += length;
      if (BoundaryAfter(c)) break;
    }
    return q;
  }

  // Pending is tracked by input length, because a removed place adds input with no pending text.
  bool HasPending() const { return pending_source_length_ > 0; }

  // Adds input bytes [begin, end) to the pending text.
  void AddToPending(int begin, int end) {
    if (end <= begin) return;
    AddSourceToPending(begin, end - begin);
    pending_.append(text_.data() + begin, end - begin);
  }

  // Counts `length` input bytes at `begin` as covered by the pending text.
  void AddSourceToPending(int begin, int length) {
    // Pieces added between flushes are adjacent in the input, so the first begin plus the summed
    // length spans all of them.
    if (pending_source_length_ == 0) pending_source_begin_ = begin;
    pending_source_length_ += length;
  }

  // Normalises the pending text into the output, recording it as one edit.
  void Flush() {
    if (HasPending()) {
      const size_t before = out_->size();
      // No edits are passed here; the whole pending text is recorded below as a single edit.
      NormalizeInto(normalizer_, pending_, out_, nullptr);
      if (edits_ != nullptr) {
        const absl::string_view written(out_->data() + before, out_->size() - before);
        // If the output equals the input bytes, the edit is unchanged; otherwise it is one replace
        // over all the covered bytes.
        if (written == text_.substr(pending_source_begin_, pending_source_length_)) {
          edits_->addUnchanged(pending_source_length_);
        } else {
          edits_->addReplace(pending_source_length_, static_cast<int32_t>(written.size()));
        }
      }
    }
    pending_.clear();
    pending_source_length_ = 0;
  }

  const icu::Normalizer2* const normalizer_;
  const RuleSet rules_;
  const bool decode_html_;
  const absl::string_view text_;
  std::string* const out_;
  icu::Edits* const edits_;

  std::string pending_;
  int pending_source_begin_ = 0;
  int pending_source_length_ = 0;
};

void RunNormalizePlus(const icu::Normalizer2* normalizer, RuleSet rules, bool decode_html,
                      absl::string_view text, std::string* out, OffsetMap* map) {
  icu::Edits* edits = NormalizeUTF8::GetOffsetMapEdits(map);
  std::string copy;
  // If `text` points into `out` (for example, the same string passed as both input and output), it
  // is copied first, because `out->clear()` would overwrite it.
  if (text.data() >= out->data() && text.data() <= out->data() + out->size()) {
    copy.assign(text.data(), text.size());
    text = copy;
  }
  out->clear();
  NormalizePlus(normalizer, rules, decode_html, text, out, edits).Run();
}

}  // namespace

icu::Edits* NormalizeUTF8::GetOffsetMapEdits(OffsetMap* map) {
  if (map == nullptr) return nullptr;
  *map = OffsetMap();
  return map->mutable_edit_log();
}

const icu::Normalizer2* NormalizeUTF8::GetNFCNormalizer2() {
  // Built once; it is null if ICU fails, and then NormalizeInto just copies.
  static const icu::Normalizer2* const normalizer = [] {
    zellicu::ErrorCode status;
    const icu::Normalizer2* result = icu::Normalizer2::getNFCInstance(status);
    return status.isSuccess() ? result : nullptr;
  }();
  return normalizer;
}

const icu::Normalizer2* NormalizeUTF8::GetNormalizer2ForMatch() {
  static const icu::Normalizer2* const normalizer = [] {
    zellicu::ErrorCode status;
    // The embedded data is registered under kN4mPackageName so that getInstance can load "n4m"
    // from it. On failure the normaliser is null and matching only copies.
    udata_setAppData(kN4mPackageName, kN4mPackage, status);
    if (status.isFailure()) return static_cast<const icu::Normalizer2*>(nullptr);
    const icu::Normalizer2* result =
        icu::Normalizer2::getInstance(kN4mPackageName, "n4m", UNORM2_COMPOSE, status);
    return status.isSuccess() ? result : nullptr;
  }();
  return normalizer;
}

const icu::UnicodeSet* NormalizeUTF8::GetNonAsciiDigits() {
  static const icu::UnicodeSet* const digits = [] {
    zellicu::ErrorCode status;
    // The decimal digits (Nd) without ASCII 0-9. The set is frozen so it cannot change after it is
    // created.
    auto* set = new icu::UnicodeSet(icu::UnicodeString(u"[[:Nd:]-[0-9]]"), status);
    set->freeze();
    return set;
  }();
  return digits;
}

void NormalizeUTF8::NormalizeToVNFC(absl::string_view text, bool plain_text, std::string* out,
                                    OffsetMap* map) {
  // plain_text false means character references are decoded.
  RunNormalizePlus(GetNFCNormalizer2(), RuleSet::kVnfc, !plain_text, text, out, map);
}

void NormalizeUTF8::NormalizeForDisplay(absl::string_view text, bool plain_text,
                                        std::string* out, OffsetMap* map) {
  RunNormalizePlus(GetNFCNormalizer2(), RuleSet::kDisplay, !plain_text, text, out, map);
}

std::string NormalizeUTF8::NormalizeForMatch(absl::string_view text) {
  std::string out;
  NormalizeInto(GetNormalizer2ForMatch(), text, &out, nullptr);
  return out;
}

void NormalizeUTF8::NormalizeForMatch(absl::string_view text, std::string* out, OffsetMap* map) {
  icu::Edits* edits = GetOffsetMapEdits(map);
  std::string copy;
  if (text.data() >= out->data() && text.data() <= out->data() + out->size()) {
    copy.assign(text.data(), text.size());
    text = copy;
  }
  out->clear();
  NormalizeInto(GetNormalizer2ForMatch(), text, out, edits);
}

void NormalizeUTF8::NormalizeForMatchHtml(absl::string_view text, std::string* out,
                                          OffsetMap* map) {
  RunNormalizePlus(GetNormalizer2ForMatch(), RuleSet::kMatch, true, text, out, map);
}

bool NormalizeUTF8::IsNormalizedForMatch(absl::string_view text) {
  const icu::Normalizer2* normalizer = GetNormalizer2ForMatch();
  // A null normaliser treats every text as normalised, which agrees with the copy it produces.
  if (normalizer == nullptr) return true;
  zellicu::ErrorCode status;
  return normalizer->isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
}

namespace {

// Copies `text` to `out`, replacing each member of the non-ASCII digit set by its ASCII digit.
void MapNonAsciiDigits(absl::string_view text, std::string* out, icu::Edits* edits) {
  const icu::UnicodeSet* digits = NormalizeUTF8::GetNonAsciiDigits();
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t run_start = 0;
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    // Malformed bytes and non-digits stay in the current run, which is copied unchanged.
    if (c < 0 || !digits->contains(c)) continue;
    out->append(text.data() + run_start, start - run_start);
    if (edits != nullptr && start > run_start) edits->addUnchanged(start - run_start);
    // For example U+0663 (2 bytes) becomes "3", recorded as a replace of 2 bytes by 1.
    out->push_back(static_cast<char>('0' + u_charDigitValue(c)));
    if (edits != nullptr) edits->addReplace(i - start, 1);
    run_start = i;
  }
  out->append(text.data() + run_start, n - run_start);
  if (edits != nullptr && n > run_start) edits->addUnchanged(n - run_start);
}

}  // namespace

void NormalizeUTF8::NormalizeDecimalDigits(absl::string_view text, std::string* out,
                                           OffsetMap* map) {
  icu::Edits* edits = GetOffsetMapEdits(map);
  std::string copy;
  if (text.data() >= out->data() && text.data() <= out->data() + out->size()) {
    copy.assign(text.data(), text.size());
    text = copy;
  }
  out->clear();
  MapNonAsciiDigits(text, out, edits);
}

void NormalizeUTF8::NormalizeDecimalDigits(std::string* text, OffsetMap* map) {
  icu::Edits* edits = GetOffsetMapEdits(map);
  const icu::UnicodeSet* digits = GetNonAsciiDigits();
  const int32_t prefix = digits->spanUTF8(text->data(), static_cast<int32_t>(text->size()),
                                          USET_SPAN_NOT_CONTAINED);
  // Without any non-ASCII digit the string is left untouched, and at most one unchanged edit is
  // logged.
  if (prefix == static_cast<int32_t>(text->size())) {
    if (edits != nullptr && prefix > 0) edits->addUnchanged(prefix);
    return;
  }
  if (edits != nullptr && prefix > 0) edits->addUnchanged(prefix);
  std::string rest;
  // Only the part from the first non-ASCII digit onward is rebuilt and replaced in place.
  MapNonAsciiDigits(absl::string_view(*text).substr(prefix), &rest, edits);
  text->replace(prefix, std::string::npos, rest);
}

}  // namespace nlp
