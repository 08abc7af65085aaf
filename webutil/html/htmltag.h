// HtmlTag reads one HTML tag from a text: where it ends, its name and kind, and its attributes,
// which are read lazily, one at a time, only as far as a lookup needs. Attribute values are
// unescaped on demand.
//
//   HtmlTag tag;
//   const char* after = tag.ReadTag(page + i, size - i, /*copy=*/false);
//   if (after != nullptr && tag.IsOpening() && tag.TagNameIs("a")) {
//     const char* href = tag.GetAttr("href");   // unescaped, zero-terminated; null when absent
//   }
//
// A tag owns an arena that holds every copy it makes (copied tag text, unescaped values, set
// attributes). Pointers returned by the getters stay valid until `Clear`, the next `ReadTag` or
// the tag's destruction. A tag read without copying refers to the caller's text, which must
// outlive it.
//
// Tags are outside text: malformed markup makes `ReadTag` and the lexer return null, and no
// operation reads outside the given size. At most 32 attributes are held; later ones are never
// read and `SetAttrValue` refuses a 33rd.
//
// Thread-safety: a tag serves one thread at a time (even its const getters, which read pending
// attributes and allocate). The static lexer is re-entrant; its only state is the caller's
// `PerDocState`.
#ifndef WEBUTIL_HTML_HTMLTAG_H_
#define WEBUTIL_HTML_HTMLTAG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "base/arena.h"
#include "webutil/html/gladiator.h"

// One attribute of a tag: a name and an optional value, both as offsets from a base pointer.
// Attributes read from the tag text are based on the text (quoted values exclude their quotes);
// attributes set by `SetAttrValue` are based on an arena copy of the name followed by the value.
class HtmlTagAttrValue {
 public:
  HtmlTagAttrValue() = default;

  // The name (not zero-terminated) and its length.
  const char* attr(int* length) const {
    *length = name_length_;
    return base_ + name_offset_;
  }
  absl::string_view name() const { return absl::string_view(base_ + name_offset_, name_length_); }
  bool has_value() const { return value_offset_ >= 0; }
  // The raw value as it stands in the tag (escaped); empty without value.
  absl::string_view raw_value() const {
    return has_value() ? absl::string_view(base_ + value_offset_, value_length_)
                       : absl::string_view();
  }

  // The unescaped value and its length; null (length 0) without value. For "src" and "href"
  // tabs, line feeds and carriage returns are removed as well. With `zero_terminate` the result
  // is always zero-terminated (an arena copy when needed); without, it may point into the tag
  // text. Any copy lives on the tag's arena.
  const char* GetValueWithGivenTermination(bool zero_terminate, int* length) const;

  // Reads the attribute that starts at `position` (never beyond `end`), with offsets from
  // `base`, into this record. Returns where the next attribute begins, or null when the tag ends.
  const char* ReadAttributeValuePair(const char* position, const char* end, const char* base,
                                     UnsafeArena* arena);

 private:
  friend class HtmlTag;

  UnsafeArena* arena_ = nullptr;
  const char* base_ = "";
  int32_t name_offset_ = 0;
  int32_t name_length_ = 0;
  int32_t value_offset_ = -1;
  int32_t value_length_ = 0;
};

class HtmlTag : public Gladiator {
 public:
  // Kinds of tag. 4 is never produced.
  enum TagType {
    kTagNone = 0,
    kTagOpening = 1,
    kTagClosing = 2,
    kTagSelfClosing = 3,
    kTagComment = 5,
  };

  enum HowToSet { kNoOverwrite = 1, kOverwrite = 2 };

  // The most attributes a tag holds.
  static constexpr int kMaxAttrs = 32;
  // The value returned for an attribute that has no value.
  static const char kNoValue[];
  static constexpr int kNoValueLen = 0;
  static const char kCommentEnd[];

  // Lexer state for one document: set once a comment without "-->" has been met, after which
  // every later comment ends at its first '>' (so the rest of the document is not rescanned).
  struct PerDocState {
    bool saw_unterminated_comment = false;
  };

  HtmlTag();
  HtmlTag(const HtmlTag&) = delete;
  HtmlTag& operator=(const HtmlTag&) = delete;
  ~HtmlTag() override;

  // Forgets the tag and releases the arena's memory.
  void Clear();

  // Reads the tag at the start of `text`. Returns the position after it, or null when the text
  // does not start with a complete tag (the tag is then left as it was). With `copy` the tag
  // text is copied onto the arena; without, the caller's text must outlive the tag.
  const char* ReadTag(const char* text, int size, bool copy);
  const char* ReadTag(absl::string_view text, bool copy) {
    return ReadTag(text.data(), static_cast<int>(text.size()), copy);
  }

  // The lexer: where the tag at the start of `text` ends, or null. `*name` and `*name_length`
  // receive the tag name (after '<'; "!--" for a comment) when both are given. `state` may be
  // null (a fresh state).
  static const char* ReadToEndOfTagInternal(const char* text, int size, const char** name,
                                            int* name_length, PerDocState* state);

  // Reads a text that holds only attributes (no '<' and no name), as if it followed a tag name.
  // Returns the position after the closing '>' (or "/>"), or null when the text has none.
  const char* ReadAttributes(const char* text, int size);

  // Lookups by name, ignoring ASCII case; the first attribute of that name wins. Names may hold
  // NUL bytes: the forms taking a bare `const char*` name end it at its first NUL.
  // The attribute's index or -1.
  int GetAttrInfoWithLen(const char* name, int length) const;
  // The attribute's record, or `attrs_end()` when absent (after all attributes have been read).
  const HtmlTagAttrValue* GetAttrInfo(const char* name) const;
  // The unescaped, zero-terminated value; `kNoValue` for an attribute without value; null when
  // absent.
  const char* GetAttr(const char* name) const;
  // The unescaped value, not necessarily zero-terminated, and its length; `kNoValue` with 0 for
  // an attribute without value; null with 0 when absent.
  const char* GetAttrFastWithLen(const char* name, int name_length, int* value_length) const;
  const char* GetAttrFast(const char* name, int* value_length) const;
  // As GetAttrFastWithLen; a view with null data when absent.
  absl::string_view GetAttr(absl::string_view name) const;

  // Sets attribute `name` to the `value_length` bytes at `value` (taken as they would stand in
  // the tag, escaped), or to no value when `value` is null. An existing attribute is kept with
  // `kNoOverwrite` (false) and replaced with `kOverwrite`. False when the attribute is new and
  // 32 are held. Any other `how` stops the process.
  bool SetAttrValue(const char* name, int name_length, const char* value, int value_length,
                    int how);
  // Removes every attribute of that name. False when there is none. Changes the order of the
  // remaining attributes.
  bool ClearAttrWithLen(const char* name, int length);
  // Removes every attribute whose name begins with `prefix` (ignoring ASCII case); returns how
  // many names were removed.
  int ClearAttrsWithPrefix(const char* prefix, int length);

  // Name setters. All but `set_tagname_without_setting_type` set the kind from the name.
  void set_tagname(absl::string_view name) {
    set_tagname_withlen(name.data(), static_cast<int>(name.size()));
  }
  void set_tagname_withlen(const char* name, int length);
  // Takes `name` without copying: it must outlive the tag.
  void set_tagname_withlen_nocopy(const char* name, int length);
  void set_tagname_without_setting_type(const char* name, int length);

  // Makes this tag a copy of `other` that owns every byte it refers to.
  void CopyFrom(const HtmlTag& other);
  void Swap(HtmlTag* other);
  // Reads all pending attributes (up to 32).
  void FinishLazyRead() const;
  // Appends the tag as HTML: attribute values are written as they stand, quoted as needed.
  void AppendTagToString(std::string* out) const;

  // Accessors.
  const char* tag_text() const { return tag_text_; }
  int tag_len() const { return tag_len_; }
  // The name (not zero-terminated unless set by a copying setter); a closing tag's name begins
  // with '/'. Null with length -1 when there is none.
  const char* tagname() const { return tagname_; }
  int tagname_len() const { return tagname_len_; }
  absl::string_view tagname_view() const {
    return tagname_ == nullptr ? absl::string_view() : absl::string_view(tagname_, tagname_len_);
  }
  // True when the name equals `name`, ignoring ASCII case.
  bool TagNameIs(absl::string_view name) const;
  int tag_type() const { return type_; }
  bool IsOpening() const { return type_ == kTagOpening || type_ == kTagSelfClosing; }
  bool IsClosing() const { return type_ == kTagClosing; }
  bool IsSelfClosing() const { return type_ == kTagSelfClosing; }
  bool IsComment() const { return type_ == kTagComment; }
  // The attributes read so far.
  int attr_count() const { return static_cast<int>(attrs_.size()); }
  const HtmlTagAttrValue& attr(int index) const { return attrs_[index]; }
  const HtmlTagAttrValue* attrs_end() const { return attrs_.data() + attrs_.size(); }

 private:
  static int TypeFromName(const char* name, int length);
  // Reads one pending attribute into the array; false when none is pending or 32 are held.
  bool ReadNextAttr() const;
  // A copy of `length` bytes on the arena, followed by a zero byte when asked.
  const char* CopyToArena(const char* bytes, int length, bool zero_terminate);

  uint8_t reserved_ = 0;
  const char* tag_text_ = nullptr;
  int tag_len_ = -1;
  const char* tagname_ = nullptr;
  int tagname_len_ = -1;
  int type_ = kTagNone;
  std::unique_ptr<UnsafeArena> arena_;
  // The next unread attribute, its text's end and the base its offsets are taken from.
  mutable const char* pending_ = nullptr;
  const char* pending_end_ = nullptr;
  const char* pending_base_ = nullptr;
  mutable std::vector<HtmlTagAttrValue> attrs_;
};

namespace webutil {
namespace html {

// Meta tags. Attribute values are read with GetAttr and compared ignoring ASCII case.

// The "content" of a tag whose "name" (or, without one, "http-equiv") equals `name`; else null.
const char* GetMeta(const HtmlTag& tag, const char* name);
// The "content" (or, without one, "value") of a robots tag: one whose "name" (or "http-equiv")
// begins with "robot" or "vorpexbot". Null otherwise. `*is_vorpexbot` (when given) tells whether
// the name began with "vorpexbot".
const char* GetMetaRobots(const HtmlTag& tag, bool* is_vorpexbot);
// True when the robots content lists `value` (null counts as empty) or "none".
bool MetaHasRobotsValue(const HtmlTag& tag, const char* value);
// Reads a refresh tag (http-equiv "refresh"): its content is a delay in seconds (a decimal
// number, rounded) and an optional URL ("5; URL='/next'"). False for other tags and for
// malformed or negative delays. `*delay` is 0 when the content has no number.
bool MetaIsRefresh(const HtmlTag& tag, int* delay, std::string* url);
// As above, copying the URL into `buffer`, truncated and zero-terminated. `buffer_size` must be
// at least 1 (fatal check).
bool MetaIsRefresh(const HtmlTag& tag, int* delay, char* buffer, int buffer_size);
// True for <meta name="fragment" content="!">.
bool MetaIsFragment(const HtmlTag& tag);
// True when the comma-separated `value` lists `keyword` (pieces trimmed, ASCII case ignored).
bool AttrIncludesKeyword(const char* value, const char* keyword);

extern const char kMetaFragmentAttrName[];

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_HTMLTAG_H_
