// UnicodeText: UTF-8 text seen as a sequence of code points.
//
// A text either owns its byte buffer or aliases bytes that someone else keeps alive. Its bytes are
// interchange-valid UTF-8 (see UniLib): the validating fills (CopyUTF8, TakeOwnershipOfUTF8,
// PointToUTF8) log invalid input at WARNING and replace each offending character or byte with a
// space, so iteration never meets bad bytes. The Unsafe* variants skip that test for callers that
// know their bytes are good; PointToUTF8WithStatus reports invalid input instead of repairing it.
//
//   UnicodeText text;
//   text.PointToUTF8(bytes, length);  // aliases `bytes` when they are valid
//   for (char32_t c : text) ...
//
// A text is not synchronised: one writer or many readers at a time. Aliases must not outlive
// the bytes they point to.
#ifndef UTIL_UTF8_INTERNAL_UNICODE_TEXT_H_
#define UTIL_UTF8_INTERNAL_UNICODE_TEXT_H_

#include <cstddef>
#include <iterator>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

class UnicodeText {
 public:
  // Steps over the characters of a text and yields their code points. Holds one pointer to the
  // first byte of a character (or the end); valid while the text's bytes stay where they are.
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char32_t;

    const_iterator() = default;

    // The code point here, decoded without checks (the bytes are valid by construction).
    char32_t operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int);
    const_iterator& operator--();
    const_iterator operator--(int);

    // Writes the character's 1-4 bytes to `utf8_output` and returns how many.
    int get_utf8(char* utf8_output) const;
    std::string get_utf8_string() const;
    // Byte length of the character here.
    int utf8_length() const;
    const char* utf8_data() const { return it_; }
    // "{iter %p}".
    std::string DebugString() const;

    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.it_ == b.it_;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) {
      return a.it_ != b.it_;
    }
    friend bool operator<(const const_iterator& a, const const_iterator& b) {
      return a.it_ < b.it_;
    }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) {
      return a.it_ <= b.it_;
    }
    friend bool operator>(const const_iterator& a, const const_iterator& b) {
      return a.it_ > b.it_;
    }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) {
      return a.it_ >= b.it_;
    }

   private:
    friend class UnicodeText;
    explicit const_iterator(const char* it) : it_(it) {}

    const char* it_ = nullptr;
  };

  // Steps backwards; `*rit` is the code point just before the base position.
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // An empty, owning text.
  UnicodeText() = default;
  // Owned copies of another text's bytes.
  UnicodeText(const UnicodeText& src);
  UnicodeText& operator=(const UnicodeText& src);  // nothing happens on self-assignment
  // Takes over `src`'s buffer (owned or aliased); `src` is left empty.
  UnicodeText(UnicodeText&& src) noexcept = default;
  UnicodeText& operator=(UnicodeText&& src) noexcept = default;
  // An owned copy of the bytes in [first, last); first must not lie after last (fatal).
  UnicodeText(const const_iterator& first, const const_iterator& last);

  UnicodeText& Copy(const UnicodeText& src);

  // Owned copy of `buffer`, validated and repaired.
  UnicodeText& CopyUTF8(const char* buffer, int byte_length);
  UnicodeText& UnsafeCopyUTF8(const char* buffer, int byte_length);
  // Adopts `buffer`, which was allocated with new[] and holds `byte_capacity` bytes; then
  // validates and repairs in place. Adopting the buffer the text already holds does nothing.
  UnicodeText& TakeOwnershipOfUTF8(char* buffer, int byte_length, int byte_capacity);
  UnicodeText& UnsafeTakeOwnershipOfUTF8(char* buffer, int byte_length, int byte_capacity);
  // Aliases `buffer` when it is interchange valid; otherwise makes a repaired owned copy (and
  // logs at most once every 600 seconds per process).
  UnicodeText& PointToUTF8(const char* buffer, int byte_length);
  // Aliases `text` and returns OK when it is interchange valid; otherwise returns
  // INVALID_ARGUMENT naming the first invalid byte index and leaves the text unchanged.
  // OUT_OF_RANGE for texts of 2 GiB or more.
  absl::Status PointToUTF8WithStatus(absl::string_view text);
  UnicodeText& UnsafePointToUTF8(const char* buffer, int byte_length);
  // Aliases another text's bytes, or the bytes between two of its iterators.
  UnicodeText& PointTo(const UnicodeText& src);
  UnicodeText& PointTo(const const_iterator& first, const const_iterator& last);

  // Appending always leaves the text owning (an alias is copied first).
  UnicodeText& append(const UnicodeText& other);
  UnicodeText& append(const const_iterator& first, const const_iterator& last);
  UnicodeText& UnsafeAppendUTF8(const char* utf8, int byte_length);
  // Appends one character; a code point that is not interchange valid is logged at WARNING and
  // appended as a space.
  void push_back(char32_t code_point);
  // Back to the empty, owning state.
  void clear();

  const_iterator begin() const { return const_iterator(repr_.data_); }
  const_iterator end() const { return const_iterator(repr_.data_ + repr_.size_); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // Number of characters (bytes that are not continuation bytes).
  int size() const;
  bool empty() const { return repr_.size_ == 0; }

  // The first occurrence of `needle`'s bytes at or after `start_pos`, or end(). `start_pos` must
  // lie within this text (fatal otherwise). An empty needle matches at `start_pos`.
  const_iterator find(const UnicodeText& needle, const_iterator start_pos) const;
  const_iterator find(const UnicodeText& needle) const;
  // As find, without checking `start_pos`.
  const_iterator UnsafeFind(const UnicodeText& needle, const_iterator start_pos) const;
  // Whether U+FFFD occurs.
  bool HasReplacementChar() const;

  // The bytes between two iterators; first must not lie after last (fatal).
  static std::string UTF8Substring(const const_iterator& first, const const_iterator& last);
  // An iterator at `p`, which must be a character start in [begin, end] (fatal otherwise).
  const_iterator MakeIterator(const char* p) const;

  const char* utf8_data() const { return repr_.data_; }
  int utf8_length() const { return repr_.size_; }

  // "{UnicodeText %p chars=%d repr={Repr %p data=%p size=%d capacity=%d Owned|Alias}}".
  std::string DebugString() const;

 private:
  // The byte buffer: owned (allocated with new[]) or aliased.
  class Repr {
   public:
    Repr() = default;
    ~Repr();
    Repr(const Repr&) = delete;
    Repr& operator=(const Repr&) = delete;
    // Take the other's buffer and ownership; the other is left empty.
    Repr(Repr&& other) noexcept;
    Repr& operator=(Repr&& other) noexcept;

    // Makes the buffer owned with room for `capacity` bytes, growing by half plus 20.
    void reserve(int capacity);
    void clear();
    void Copy(const char* data, int size);
    void TakeOwnershipOf(char* data, int size, int capacity);
    void PointTo(const char* data, int size);
    void append(const char* bytes, int byte_length);
    std::string DebugString() const;

    char* data_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
    bool ours_ = true;
  };

  // Logs invalid bytes and repairs them in place (the buffer must be owned).
  void ValidateAndRepair(bool rate_limited_log);
  // Replaces each character or byte that stops the interchange scan with one space.
  void RepairInPlace();

  Repr repr_;
};

bool operator==(const UnicodeText& a, const UnicodeText& b);
inline bool operator!=(const UnicodeText& a, const UnicodeText& b) { return !(a == b); }

// Number of characters in [first, last); 0 when first is not before last.
int distance(const UnicodeText::const_iterator& first, const UnicodeText::const_iterator& last);

// Each code point in upper-case hexadecimal followed by a space ("68 E9 ").
std::string CodepointString(const UnicodeText& text);

// A text of the code points; each that is not interchange valid becomes a space, silently.
UnicodeText UTF32ToUnicodeText(const std::u32string& utf32);
std::u32string UnicodeTextToUTF32(const UnicodeText& text);

#endif  // UTIL_UTF8_INTERNAL_UNICODE_TEXT_H_
