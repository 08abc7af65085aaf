/*
 * Lexes one HTML tag out of page text and serves its attributes, plus helpers that read robots,
 * refresh and fragment meta tags. ReadTag finds where the tag ends with a byte-class lexer
 * (ReadToEndOfTagInternal), keeps the tag text (optionally copied into the tag's arena), its name
 * and type, and only records the attribute text as a pending range. Attribute lookups then parse
 * that range one HtmlTagAttrValue at a time through ReadNextAttr, stopping at the first match, so
 * const methods advance the pending state. Each attribute holds offsets into a base buffer;
 * decoded values are built in the arena on request. Clear and ReadTag reset the arena, so every
 * pointer handed out earlier goes stale.
 */
#include "webutil/html/htmltag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "strings/memutil.h"
#include "webutil/html/char_refs.h"

namespace {

// Byte classes of the lexer.
constexpr uint8_t kStartsTag = 0x40;        // may follow '<': '!', '/', '?', letters
constexpr uint8_t kTagNameByte = 0x04;      // all but NUL, whitespace, '/' and '>'
constexpr uint8_t kAttrNameByte = 0x80;     // all but whitespace, '=' and '>'
constexpr uint8_t kUnquotedValueByte = 0x08;  // all but whitespace and '>'
constexpr uint8_t kBeforeSelfClose = 0x02;  // whitespace (but VT, FF) and quotes before "/>"

// Space plus the control bytes 9..13: tab, LF, VT, FF and CR.
constexpr bool IsAsciiWhitespace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

struct ByteClasses {
  uint8_t flags[256];
};

// Built at compile time, one flags byte per byte value; a byte can carry several flags: 'a' has
// all four lexer classes, '=' is a tag-name and unquoted-value byte but no attribute-name byte,
// and NUL is an attribute-name and value byte but no tag-name byte.
constexpr ByteClasses MakeByteClasses() {
  ByteClasses classes{};
  for (int c = 0; c < 256; ++c) {
    uint8_t flags = 0;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || c == '!' || c == '/' || c == '?') flags |= kStartsTag;
    const bool space = IsAsciiWhitespace(static_cast<unsigned char>(c));
    if (c != 0 && !space && c != '/' && c != '>') flags |= kTagNameByte;
    if (!space && c != '=' && c != '>') flags |= kAttrNameByte;
    if (!space && c != '>') flags |= kUnquotedValueByte;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'') {
      flags |= kBeforeSelfClose;
    }
    classes.flags[c] = flags;
  }
  return classes;
}

constexpr ByteClasses k_bitmap = MakeByteClasses();

// The cast to uint8_t makes bytes from 0x80 index entries 128..255 instead of going negative.
inline bool Has(char c, uint8_t flag) { return (k_bitmap.flags[static_cast<uint8_t>(c)] & flag) != 0; }

const char* SkipWhitespace(const char* p, const char* end) {
  while (p < end && IsAsciiWhitespace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* SkipClass(const char* p, const char* end, uint8_t flag) {
  while (p < end && Has(*p, flag)) ++p;
  return p;
}

// True when `p` starts "/>" or '>' (the end of a tag).
bool AtTagClose(const char* p, const char* end) {
  return p < end && (*p == '>' || (*p == '/' && p + 1 < end && p[1] == '>'));
}

// The position after the closing '>' of a comment whose content starts at `p`.
const char* ReadToEndOfComment(const char* p, const char* end, HtmlTag::PerDocState* state) {
  // Once a document has shown a comment without "-->", every later comment in it ends at its first
  // '>', so the rest of the text is not searched for "-->" again on each comment.
  if (!state->saw_unterminated_comment) {
    const char* close = NUVIOx_strings::memmatch(p, end - p, HtmlTag::kCommentEnd, 3);
    if (close != nullptr) return close + 3;
    state->saw_unterminated_comment = true;
  }
  const char* gt = static_cast<const char*>(std::memchr(p, '>', end - p));
  return gt == nullptr ? nullptr : gt + 1;
}

// The attribute loop of the lexer: from `p` (after a tag name) to the position after the '>'
// that closes the tag, or null. Whitespace is skipped before the close is tested, so that
// "<a >" and "<a b=c >" are tags.
const char* ReadToEndOfAttributes(const char* p, const char* end) {
  // Each pass reads one attribute: an optional run of '=', a name, and an optional '=' with a
  // value; it returns after "/>" or '>', and null when the text ends first.
  while (true) {
    p = SkipWhitespace(p, end);
    if (p == end) return nullptr;
    if (*p == '/' && p + 1 < end && p[1] == '>') return p + 2;
    if (*p == '>') return p + 1;
    while (p < end && *p == '=') ++p;
    if (p == end) return nullptr;
    // "=>" loops back so the '>' is seen as the close.
    if (*p == '>') continue;
    // The first name byte is taken whatever it is (a '"' or a '/' not followed by '>'), so each
    // pass moves forward.
    p = SkipClass(p + 1, end, kAttrNameByte);
    p = SkipWhitespace(p, end);
    if (p == end) return nullptr;
    if (*p != '=') continue;
    p = SkipWhitespace(p + 1, end);
    if (p == end) return nullptr;
    // A quoted value runs to its matching quote, so `<a b="x>y">` ends at the last '>'; an
    // unmatched quote means no tag at all.
    if (*p == '"' || *p == '\'') {
      const char* close = static_cast<const char*>(std::memchr(p + 1, *p, end - (p + 1)));
      if (close == nullptr) return nullptr;
      p = close + 1;
    } else {
      p = SkipClass(p, end, kUnquotedValueByte);
    }
    if (p == end) return nullptr;
  }
}

bool EqualsIgnoreCase(const char* a, int a_length, const char* b, int b_length) {
  return a_length == b_length && NUVIOx_strings::memcasecmp(a, b, a_length) == 0;
}

// How AppendTagToString quotes a value: '"', '\'' or 0 for none.
char QuoteFor(absl::string_view value) {
  if (value.empty()) return '"';
  bool needs_quotes = false;
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u <= 0x20 || c == '"' || c == '\'' || c == '>' || c == '`' || u == 0x7F) {
      needs_quotes = true;
      break;
    }
  }
  if (!needs_quotes) return 0;
  if (value.find('"') == absl::string_view::npos) return '"';
  if (value.find('\'') == absl::string_view::npos) return '\'';
  return 0;
}

}  // namespace

// ---- HtmlTagAttrValue ---------------------------------------------------------------------

const char* HtmlTagAttrValue::ReadAttributeValuePair(const char* position, const char* end,
                                                     const char* base, UnsafeArena* arena) {
  // Arena and base are kept so the value can be decoded later; both offsets count from `base`.
  arena_ = arena;
  base_ = base;
  const char* p = position;
  while (p < end && *p == '=') ++p;
  p = SkipClass(p, end, kAttrNameByte);
  // The name is measured from `position`, so a leading run of '=' belongs to it: "==x" gives the
  // name "==x".
  name_offset_ = static_cast<int32_t>(position - base);
  name_length_ = static_cast<int32_t>(p - position);
  // Offset -1 marks an attribute without a value, as in `<input checked>`.
  value_offset_ = -1;
  value_length_ = 0;
  p = SkipWhitespace(p, end);
  if (p < end && *p == '=') {
    p = SkipWhitespace(p + 1, end);
    if (p < end && (*p == '"' || *p == '\'')) {
      const char* value = p + 1;
      const char* close = static_cast<const char*>(std::memchr(value, *p, end - value));
      // A quote left open (only in text the lexer did not check) runs to the end.
      p = close == nullptr ? end : close + 1;
      value_offset_ = static_cast<int32_t>(value - base);
      value_length_ = static_cast<int32_t>((close == nullptr ? end : close) - value);
    } else {
      const char* value = p;
      p = SkipClass(p, end, kUnquotedValueByte);
      value_offset_ = static_cast<int32_t>(value - base);
      value_length_ = static_cast<int32_t>(p - value);
    }
  }
  p = SkipWhitespace(p, end);
  // Stop at the close, at the end, and where nothing was consumed (no attribute can start).
  if (p >= end || AtTagClose(p, end) || p == position) return nullptr;
  return p;
}

// A pointer to the decoded value and its length via `length`; null with length 0 when there is no
// value.
const char* HtmlTagAttrValue::GetValueWithGivenTermination(bool zero_terminate,
                                                           int* length) const {
  if (!has_value()) {
    *length = 0;
    return nullptr;
  }
  const absl::string_view value = raw_value();
  // Names are compared without case; only src and href values drop tab, LF and CR.
  const bool is_url = EqualsIgnoreCase(base_ + name_offset_, name_length_, "src", 3) ||
                      EqualsIgnoreCase(base_ + name_offset_, name_length_, "href", 4);
  const size_t first_special = value.find_first_of(is_url ? "&\t\n\r" : "&");
  // Nothing to decode: without termination the result points into the tag text itself and is not
  // zero-terminated, so callers must use `*length`.
  if (first_special == absl::string_view::npos) {
    *length = value_length_;
    if (!zero_terminate) return value.data();
    char* copy = arena_->Alloc(value.size() + 1);
    if (!value.empty()) std::memcpy(copy, value.data(), value.size());
    copy[value.size()] = '\0';
    return copy;
  }
  // Only the tail from the first special byte goes through the decoder; the bytes before it are
  // copied as they are.
  const std::string unescaped = webutil::html::UnescapeAttribute(value.substr(first_special));
  const size_t allocated = first_special + unescaped.size() + 1;
  char* copy = arena_->Alloc(allocated);
  std::memcpy(copy, value.data(), first_special);
  char* out = copy + first_special;
  for (char c : unescaped) {
    if (is_url && (c == '\t' || c == '\n' || c == '\r')) continue;
    *out++ = c;
  }
  *out = '\0';
  *length = static_cast<int>(out - copy);
  // The block is sized for the decoded tail plus the zero, then shrunk to what was written once
  // whitespace is dropped.
  arena_->AdjustLastAlloc(copy, *length + 1);
  return copy;
}

// ---- HtmlTag --------------------------------------------------------------------------------

const char HtmlTag::kNoValue[] = "";
const char HtmlTag::kCommentEnd[] = "-->";

HtmlTag::HtmlTag() : arena_(new UnsafeArena(256)) {}

HtmlTag::~HtmlTag() = default;

// Lengths of -1 mark an unset tag; the arena reset frees every earlier copy and decoded value.
void HtmlTag::Clear() {
  tag_text_ = nullptr;
  tag_len_ = -1;
  tagname_ = nullptr;
  tagname_len_ = -1;
  type_ = kTagNone;
  pending_ = nullptr;
  pending_end_ = nullptr;
  pending_base_ = nullptr;
  attrs_.clear();
  arena_->Reset();
}

// A name starting with '/' closes and exactly "!--" is a comment; any other name, "!DOCTYPE",
// "?xml" and empty ones included, opens.
int HtmlTag::TypeFromName(const char* name, int length) {
  if (length < 1) return kTagOpening;
  if (name[0] == '/') return kTagClosing;
  if (length == 3 && std::memcmp(name, "!--", 3) == 0) return kTagComment;
  return kTagOpening;
}

// The shortest tag has three bytes, as in "<b>". Without a caller's state, a fresh one is used for
// this call alone.
const char* HtmlTag::ReadToEndOfTagInternal(const char* text, int size, const char** name,
                                            int* name_length, PerDocState* state) {
  if (text == nullptr || size < 3 || text[0] != '<') return nullptr;
  const char* end = text + size;
  PerDocState fresh;
  if (state == nullptr) state = &fresh;
  const bool want_name = name != nullptr && name_length != nullptr;
  if (size >= 4 && text[1] == '!' && text[2] == '-' && text[3] == '-') {
    if (want_name) {
      *name = text + 1;
      *name_length = 3;
    }
    return ReadToEndOfComment(text + 4, end, state);
  }
  if (!Has(text[1], kStartsTag)) return nullptr;
  // With a name wanted, the scan starts after text[1], so that byte always joins the name; that
  // keeps the '/' of "</a>" (not a tag-name byte) in the name "/a". A name running to the end of
  // the text means no close, hence null.
  const char* p = SkipClass(want_name ? text + 2 : text + 1, end, kTagNameByte);
  if (p == end) return nullptr;
  if (want_name) {
    *name = text + 1;
    *name_length = static_cast<int>(p - (text + 1));
  }
  return ReadToEndOfAttributes(p, end);
}

// A zero size returns kNoValue and allocates nothing; with termination, an empty copy still takes
// one byte.
const char* HtmlTag::CopyToArena(const char* bytes, int length, bool zero_terminate) {
  const size_t size = length + (zero_terminate ? 1 : 0);
  if (size == 0) return kNoValue;
  char* copy = arena_->Alloc(size);
  if (length > 0) std::memcpy(copy, bytes, length);
  if (zero_terminate) copy[length] = '\0';
  return copy;
}

// On failure the previous tag stays as it was, since Clear runs only after the end is found. The
// state is per call, so the comment shortcut never carries from one ReadTag to the next. Without
// `copy`, the tag points into `text`, which must outlive it.
const char* HtmlTag::ReadTag(const char* text, int size, bool copy) {
  if (text == nullptr || size <= 0 || text[0] != '<') return nullptr;
  const char* name = nullptr;
  int name_length = 0;
  PerDocState state;
  const char* after = ReadToEndOfTagInternal(text, size, &name, &name_length, &state);
  if (after == nullptr) return nullptr;
  Clear();
  const int length = static_cast<int>(after - text);
  tag_text_ = copy ? CopyToArena(text, length, false) : text;
  tag_len_ = length;
  tagname_ = tag_text_ + 1;
  tagname_len_ = name_length;
  type_ = TypeFromName(tagname_, tagname_len_);
  const char* tag_end = tag_text_ + tag_len_;

  // "<!--x-->" (length 8) has '-' at byte 5, so the content ends at 5 and is "x"; "<!--x->" ends
  // there too, "<!--ab>" ends before the '>' and "<!-->" gives empty content. It is stored as one
  // attribute with an empty name.
  if (type_ == kTagComment) {
    // The content between "<!--" and "-->", also for comments closed by "->" or ">".
    int content_end;
    if (length >= 7) {
      content_end = tag_text_[length - 3] == '-'   ? length - 3
                    : tag_text_[length - 2] == '-' ? length - 2
                                                   : length - 1;
    } else {
      content_end = (length == 6 && tag_text_[4] == '-') ? 4 : length - 1;
    }
    HtmlTagAttrValue comment;
    comment.arena_ = arena_.get();
    comment.base_ = tag_text_;
    comment.name_offset_ = 4;
    comment.name_length_ = 0;
    comment.value_offset_ = 4;
    comment.value_length_ = content_end - 4;
    attrs_.push_back(comment);
    return after;
  }

  // Attributes are parsed later; the pending range starts at the first non-whitespace byte after
  // the name and is set only when something besides the close follows.
  const char* p = SkipWhitespace(tagname_ + tagname_len_, tag_end);
  if (p < tag_end && !AtTagClose(p, tag_end)) {
    pending_ = p;
    pending_end_ = tag_end;
    pending_base_ = tag_text_;
  }
  // "/>" makes an opening tag self-closing when it comes right after the name ("<br/>": length 5 =
  // 2 + 3) or after whitespace or a quote ("<br />", `<a b="c"/>`); `<a b=c/>` stays opening.
  if (type_ == kTagOpening && length >= 3 && tag_text_[length - 2] == '/' &&
      (length == tagname_len_ + 3 || Has(tag_text_[length - 3], kBeforeSelfClose))) {
    type_ = kTagSelfClosing;
  }
  return after;
}

// Reads the attributes of text that does not start with '<', such as what follows a tag name; the
// offsets count from the first non-whitespace byte, which also becomes the tag text when no tag
// was read.
const char* HtmlTag::ReadAttributes(const char* text, int size) {
  if (text == nullptr || size <= 0) return nullptr;
  const char* end = text + size;
  const char* p = SkipWhitespace(text, end);
  if (p == end) return nullptr;
  if (tag_text_ == nullptr) {
    tag_text_ = p;
    tag_len_ = static_cast<int>(end - p);
  }
  if (*p == '>') {
    pending_ = nullptr;
    return p + 1;
  }
  const char* after = ReadToEndOfAttributes(p, end);
  if (after == nullptr) return nullptr;
  pending_ = AtTagClose(p, after) ? nullptr : p;
  pending_end_ = after;
  pending_base_ = p;
  return after;
}

// Appends one attribute on each call and returns true while there was pending text; the attribute
// count is capped at kMaxAttrs, after which the rest of the tag is dropped.
bool HtmlTag::ReadNextAttr() const {
  if (pending_ == nullptr) return false;
  if (attrs_.size() >= static_cast<size_t>(kMaxAttrs)) {
    pending_ = nullptr;
    return false;
  }
  attrs_.emplace_back();
  pending_ = attrs_.back().ReadAttributeValuePair(pending_, pending_end_, pending_base_,
                                                  arena_.get());
  if (attrs_.size() >= static_cast<size_t>(kMaxAttrs)) pending_ = nullptr;
  return true;
}

// Parsed attributes are searched first, then more are parsed until one matches, so later
// attributes, duplicates included, can stay pending.
int HtmlTag::GetAttrInfoWithLen(const char* name, int length) const {
  for (size_t i = 0; i < attrs_.size(); ++i) {
    const HtmlTagAttrValue& attr = attrs_[i];
    if (EqualsIgnoreCase(attr.base_ + attr.name_offset_, attr.name_length_, name, length)) {
      return static_cast<int>(i);
    }
  }
  while (ReadNextAttr()) {
    const HtmlTagAttrValue& attr = attrs_.back();
    if (EqualsIgnoreCase(attr.base_ + attr.name_offset_, attr.name_length_, name, length)) {
      return static_cast<int>(attrs_.size()) - 1;
    }
  }
  return -1;
}

// A missing attribute gives the attrs_end() sentinel, not null.
const HtmlTagAttrValue* HtmlTag::GetAttrInfo(const char* name) const {
  const int index = GetAttrInfoWithLen(name, static_cast<int>(std::strlen(name)));
  if (index < 0) return attrs_end();
  return &attrs_[index];
}

// Null when absent, kNoValue when present without a value, else a decoded zero-terminated copy in
// the arena.
const char* HtmlTag::GetAttr(const char* name) const {
  const int index = GetAttrInfoWithLen(name, static_cast<int>(std::strlen(name)));
  if (index < 0) return nullptr;
  if (!attrs_[index].has_value()) return kNoValue;
  int length;
  return attrs_[index].GetValueWithGivenTermination(true, &length);
}

// Like GetAttr, but the value is not zero-terminated and may point into the tag text; the length
// comes back in `value_length`, which is 0 for null and kNoValue.
const char* HtmlTag::GetAttrFastWithLen(const char* name, int name_length,
                                        int* value_length) const {
  *value_length = 0;
  const int index = GetAttrInfoWithLen(name, name_length);
  if (index < 0) return nullptr;
  if (!attrs_[index].has_value()) return kNoValue;
  return attrs_[index].GetValueWithGivenTermination(false, value_length);
}

const char* HtmlTag::GetAttrFast(const char* name, int* value_length) const {
  return GetAttrFastWithLen(name, static_cast<int>(std::strlen(name)), value_length);
}

absl::string_view HtmlTag::GetAttr(absl::string_view name) const {
  int length;
  const char* value = GetAttrFastWithLen(name.data(), static_cast<int>(name.size()), &length);
  return value == nullptr ? absl::string_view() : absl::string_view(value, length);
}

// Name and value go into one arena block, the value right after the name: "id" and "x1" give
// "idx1" with value offset 2. A null value stores an attribute without a value. An existing name
// is replaced only with kOverwrite, and `how` is checked only then.
bool HtmlTag::SetAttrValue(const char* name, int name_length, const char* value,
                           int value_length, int how) {
  int index = GetAttrInfoWithLen(name, name_length);
  if (index < 0) {
    if (attrs_.size() >= static_cast<size_t>(kMaxAttrs)) return false;
    if (attrs_.size() == static_cast<size_t>(kMaxAttrs) - 1) {
      VLOG(1) << "Attr array full, trying to set " << absl::string_view(name, name_length);
    }
    attrs_.emplace_back();
    index = static_cast<int>(attrs_.size()) - 1;
  } else {
    CHECK(how == kNoOverwrite || how == kOverwrite) << "Unknown how_to_set value " << how;
    if (how == kNoOverwrite) {
      VLOG(5) << "Didn't replace HTML-tag attr -- overwrite flag wasn't set";
      return false;
    }
    VLOG(5) << "Replaced HTML-tag attr -- overwrite flag was set";
  }
  const int stored_value_length = value == nullptr ? 0 : value_length;
  const char* copy = kNoValue;
  if (name_length + stored_value_length > 0) {
    char* bytes = arena_->Alloc(name_length + stored_value_length);
    if (name_length > 0) std::memcpy(bytes, name, name_length);
    if (stored_value_length > 0) std::memcpy(bytes + name_length, value, stored_value_length);
    copy = bytes;
  }
  HtmlTagAttrValue& attr = attrs_[index];
  attr.arena_ = arena_.get();
  attr.base_ = copy;
  attr.name_offset_ = 0;
  attr.name_length_ = name_length;
  attr.value_offset_ = value == nullptr ? -1 : name_length;
  attr.value_length_ = stored_value_length;
  return true;
}

// Removes every attribute of that name, pending duplicates included, by moving the last attribute
// into the hole, so the order of the rest changes.
bool HtmlTag::ClearAttrWithLen(const char* name, int length) {
  int index = GetAttrInfoWithLen(name, length);
  if (index < 0) {
    VLOG(5) << "Couldn't find HTML-tag attr, not erasing: '" << absl::string_view(name, length)
            << "'";
    return false;
  }
  while (index >= 0) {
    attrs_[index] = attrs_.back();
    attrs_.pop_back();
    index = GetAttrInfoWithLen(name, length);
  }
  return true;
}

// All pending attributes are parsed first so every name is tested; the prefix is compared without
// case. The index is not advanced after a removal because the last attribute now fills slot `i`;
// duplicates of one name go in one call and count once.
int HtmlTag::ClearAttrsWithPrefix(const char* prefix, int length) {
  FinishLazyRead();
  int removed = 0;
  size_t i = 0;
  while (i < attrs_.size()) {
    int name_length;
    const char* name = attrs_[i].attr(&name_length);
    if (name_length >= length && NUVIOx_strings::memcasecmp(name, prefix, length) == 0) {
      ClearAttrWithLen(name, name_length);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

// The name is copied zero-terminated into the arena and the type follows it, so a name starting
// with '/' makes a closing tag.
void HtmlTag::set_tagname_withlen(const char* name, int length) {
  set_tagname_without_setting_type(name, length);
  type_ = TypeFromName(tagname_, tagname_len_);
}

// Keeps the caller's bytes, which must outlive the tag.
void HtmlTag::set_tagname_withlen_nocopy(const char* name, int length) {
  tagname_ = name;
  tagname_len_ = length;
  type_ = TypeFromName(tagname_, tagname_len_);
}

void HtmlTag::set_tagname_without_setting_type(const char* name, int length) {
  tagname_ = CopyToArena(name, length, true);
  tagname_len_ = length;
}

// False while no name is set; case is ignored.
bool HtmlTag::TagNameIs(absl::string_view name) const {
  return tagname_ != nullptr &&
         EqualsIgnoreCase(tagname_, tagname_len_, name.data(), static_cast<int>(name.size()));
}

// Deep-copies `other` into this tag's arena; anything that pointed into the other tag's text is
// moved to the same offset in the copy.
void HtmlTag::CopyFrom(const HtmlTag& other) {
  if (&other == this) return;
  Clear();
  if (other.tag_text_ != nullptr) {
    tag_text_ = CopyToArena(other.tag_text_, other.tag_len_, false);
    tag_len_ = other.tag_len_;
  }
  if (other.tagname_ != nullptr) set_tagname_withlen(other.tagname_, other.tagname_len_);
  // Set after the name because set_tagname_withlen derives the type from the name and never gives
  // kTagSelfClosing.
  type_ = other.type_;
  const char* other_text_end =
      other.tag_text_ == nullptr ? nullptr : other.tag_text_ + other.tag_len_;
  if (other.pending_ != nullptr) {
    // A pending range inside the tag text is rebased; otherwise (as after ReadAttributes with its
    // own base) its bytes are copied.
    if (other.pending_base_ == other.tag_text_ && other.pending_end_ <= other_text_end) {
      pending_ = tag_text_ + (other.pending_ - other.tag_text_);
      pending_end_ = tag_text_ + (other.pending_end_ - other.tag_text_);
      pending_base_ = tag_text_;
    } else {
      const char* copy = CopyToArena(other.pending_base_,
                                     static_cast<int>(other.pending_end_ - other.pending_base_),
                                     false);
      pending_ = copy + (other.pending_ - other.pending_base_);
      pending_end_ = copy + (other.pending_end_ - other.pending_base_);
      pending_base_ = copy;
    }
  }
  // Attributes based elsewhere, such as ones from SetAttrValue, are packed anew as name plus raw
  // value, so escapes stay undecoded.
  for (const HtmlTagAttrValue& source : other.attrs_) {
    HtmlTagAttrValue attr = source;
    attr.arena_ = arena_.get();
    if (other.tag_text_ != nullptr && source.base_ == other.tag_text_) {
      attr.base_ = tag_text_;
    } else {
      const absl::string_view name = source.name();
      const absl::string_view value = source.raw_value();
      const char* copy = kNoValue;
      if (name.size() + value.size() > 0) {
        char* bytes = arena_->Alloc(name.size() + value.size());
        if (!name.empty()) std::memcpy(bytes, name.data(), name.size());
        if (!value.empty()) std::memcpy(bytes + name.size(), value.data(), value.size());
        copy = bytes;
      }
      attr.base_ = copy;
      attr.name_offset_ = 0;
      if (attr.has_value()) attr.value_offset_ = attr.name_length_;
    }
    attrs_.push_back(attr);
  }
}

// The arenas swap with everything else, so each set of pointers stays with the buffers that hold
// its bytes.
void HtmlTag::Swap(HtmlTag* other) {
  std::swap(reserved_, other->reserved_);
  std::swap(tag_text_, other->tag_text_);
  std::swap(tag_len_, other->tag_len_);
  std::swap(tagname_, other->tagname_);
  std::swap(tagname_len_, other->tagname_len_);
  std::swap(type_, other->type_);
  std::swap(arena_, other->arena_);
  std::swap(pending_, other->pending_);
  std::swap(pending_end_, other->pending_end_);
  std::swap(pending_base_, other->pending_base_);
  std::swap(attrs_, other->attrs_);
}

// Parses every remaining attribute; GetAttrInfoWithLen and ClearAttrsWithPrefix rely on this to
// see them all.
void HtmlTag::FinishLazyRead() const {
  while (ReadNextAttr()) {
  }
  pending_ = nullptr;
}

// Comments are written as they appear in the tag text; other tags are rebuilt from name and raw
// values: `<a  href=x title='a b'/>` gives `<a href=x title="a b" />`. Closing tags keep their '/'
// in the name.
void HtmlTag::AppendTagToString(std::string* out) const {
  if (type_ == kTagComment) {
    if (tag_text_ != nullptr) out->append(tag_text_, tag_len_);
    return;
  }
  out->push_back('<');
  if (tagname_ != nullptr) out->append(tagname_, tagname_len_);
  FinishLazyRead();
  for (const HtmlTagAttrValue& attr : attrs_) {
    out->push_back(' ');
    out->append(attr.name().data(), attr.name().size());
    if (!attr.has_value()) continue;
    const absl::string_view value = attr.raw_value();
    const char quote = QuoteFor(value);
    out->push_back('=');
    if (quote != 0) out->push_back(quote);
    out->append(value.data(), value.size());
    if (quote != 0) out->push_back(quote);
  }
  out->append(type_ == kTagSelfClosing ? " />" : ">");
}

// ---- Meta tags ------------------------------------------------------------------------------

namespace webutil {
namespace html {

const char kMetaFragmentAttrName[] = "fragment";

namespace {

// Unlike IsAsciiWhitespace, it is written out as a set, including FF and VT.
constexpr char kRefreshWhitespace[] = " \t\f\n\r\v";

bool EqualsIgnoreCaseC(const char* value, absl::string_view expected) {
  return value != nullptr && absl::EqualsIgnoreCase(value, expected);
}

// The "name" value, or the "http-equiv" value when there is no "name".
const char* MetaName(const HtmlTag& tag) {
  const char* name = tag.GetAttr("name");
  return name != nullptr ? name : tag.GetAttr("http-equiv");
}

// True when a trimmed, comma-separated piece equals `keyword` or `also` without case: "noindex,
// NOFOLLOW" includes "nofollow". An empty `also` matches nothing.
bool ListIncludes(absl::string_view list, absl::string_view keyword, absl::string_view also) {
  for (absl::string_view piece : absl::StrSplit(list, ',')) {
    piece = absl::StripAsciiWhitespace(piece);
    if (absl::EqualsIgnoreCase(piece, keyword)) return true;
    if (!also.empty() && absl::EqualsIgnoreCase(piece, also)) return true;
  }
  return false;
}

size_t SkipRefreshWhitespace(absl::string_view text, size_t i) {
  while (i < text.size() && std::strchr(kRefreshWhitespace, text[i]) != nullptr) ++i;
  return i;
}

// The length of the decimal number at the start of `text` ([+-]digits[.digits][e[+-]digits]),
// 0 when there is none.
size_t DecimalNumberLength(absl::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && absl::ascii_isdigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && absl::ascii_isdigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && absl::ascii_isdigit(text[j])) {
      while (j < text.size() && absl::ascii_isdigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

const char* GetMeta(const HtmlTag& tag, const char* name) {
  if (!EqualsIgnoreCaseC(MetaName(tag), name)) return nullptr;
  return tag.GetAttr("content");
}

// Names starting with "robot" or "vorpexbot", in any case, qualify; `is_vorpexbot` is written only
// then. The "value" attribute stands in when "content" is missing.
const char* GetMetaRobots(const HtmlTag& tag, bool* is_vorpexbot) {
  const char* name = MetaName(tag);
  if (name == nullptr) return nullptr;
  const bool vorpexbot = absl::StartsWithIgnoreCase(name, "vorpexbot");
  if (!vorpexbot && !absl::StartsWithIgnoreCase(name, "robot")) return nullptr;
  if (is_vorpexbot != nullptr) *is_vorpexbot = vorpexbot;
  const char* content = tag.GetAttr("content");
  return content != nullptr ? content : tag.GetAttr("value");
}

// "none" in the list counts as every value, and a null `value` is read as an empty one.
bool MetaHasRobotsValue(const HtmlTag& tag, const char* value) {
  const char* content = GetMetaRobots(tag, nullptr);
  if (content == nullptr) return false;
  return ListIncludes(content, value == nullptr ? "" : value, "none");
}

// Parses "delay; url=target": "5; URL=page.html" gives 5 and "page.html". The delay is rounded
// half up ("2.5" gives 3) and capped at INT_MAX; a negative one is rejected. It may be written
// even when the result is false.
bool MetaIsRefresh(const HtmlTag& tag, int* delay, std::string* url) {
  if (!EqualsIgnoreCaseC(tag.GetAttr("http-equiv"), "refresh")) return false;
  const char* content_text = tag.GetAttr("content");
  if (content_text == nullptr) return false;
  const absl::string_view content(content_text);

  size_t i = SkipRefreshWhitespace(content, 0);
  const size_t number_length = DecimalNumberLength(content.substr(i));
  const bool has_number = number_length > 0;
  *delay = 0;
  if (has_number) {
    double seconds = 0;
    if (!absl::SimpleAtod(content.substr(i, number_length), &seconds) || seconds < 0) {
      return false;
    }
    const double rounded = std::floor(seconds + 0.5);
    *delay = rounded >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                        : static_cast<int>(rounded);
    i += number_length;
  }
  const size_t after_number = i;
  i = SkipRefreshWhitespace(content, i);
  // With no ';' and no whitespace after the number, the content must be the number alone: "5"
  // passes with an empty url, "5x" fails. Without a number, a ';' is required.
  if (i < content.size() && content[i] == ';') {
    ++i;
  } else if (i == after_number) {
    url->clear();
    return has_number && i == content.size();
  }
  i = SkipRefreshWhitespace(content, i);
  // Once "url" is matched, the next non-whitespace byte must be '='.
  if (content.size() - i >= 3 && absl::EqualsIgnoreCase(content.substr(i, 3), "url")) {
    i = SkipRefreshWhitespace(content, i + 3);
    if (i == content.size() || content[i] != '=') return false;
    i = SkipRefreshWhitespace(content, i + 1);
  }
  absl::string_view rest = content.substr(i);
  // A quoted target runs to its matching quote or the end; an unquoted one stops at ';'.
  if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
    const char quote = rest[0];
    rest.remove_prefix(1);
    rest = rest.substr(0, rest.find(quote));
  } else {
    rest = rest.substr(0, rest.find(';'));
  }
  rest = absl::StripAsciiWhitespace(rest);
  url->assign(rest.data(), rest.size());
  // Valid with a delay or with a non-empty target.
  return has_number || !url->empty();
}

// The target is cut to `buffer_size` - 1 bytes and zero-terminated; a size below 1 is fatal.
bool MetaIsRefresh(const HtmlTag& tag, int* delay, char* buffer, int buffer_size) {
  CHECK_GE(buffer_size, 1);
  std::string url;
  if (!MetaIsRefresh(tag, delay, &url)) return false;
  const size_t length = std::min(url.size(), static_cast<size_t>(buffer_size - 1));
  std::memcpy(buffer, url.data(), length);
  buffer[length] = '\0';
  return true;
}

// True only for name "fragment" with content "!" once surrounding whitespace is trimmed.
bool MetaIsFragment(const HtmlTag& tag) {
  if (!EqualsIgnoreCaseC(tag.GetAttr("name"), kMetaFragmentAttrName)) return false;
  const char* content = tag.GetAttr("content");
  return content != nullptr && absl::StripAsciiWhitespace(content) == "!";
}

// A plain comma-list test, without the "none" alias of the robots check.
bool AttrIncludesKeyword(const char* value, const char* keyword) {
  if (value == nullptr || keyword == nullptr) return false;
  return ListIncludes(value, keyword, "");
}

}  // namespace html
}  // namespace webutil
