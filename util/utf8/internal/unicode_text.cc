/*
 * Implements UnicodeText, a UTF-8 byte buffer that either owns its storage or aliases caller
 * memory, and its const_iterator, which steps over and decodes one character at a time. Repr holds
 * the bytes, size, capacity and the ours_ flag; each Repr method that replaces or grows the buffer
 * frees the old storage only when ours_ is set, and growing an alias first copies it into owned
 * storage. The checked entry points validate with UniLib and, when the bytes are not
 * interchange-valid, log a warning and repair them in place, turning each bad span into a space;
 * the Unsafe variants skip that step. Iteration and counting read lead bytes only, so they assume
 * the buffer holds well-formed UTF-8.
 */
#include "util/utf8/internal/unicode_text.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <string>

#include "absl/debugging/stacktrace.h"
#include "absl/debugging/symbolize.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"

namespace {

inline bool IsTrail(char c) { return UniLib::IsTrailByte(c); }

// Byte length of the character whose lead byte is `c`, from the lead byte alone.
inline int LeadLength(char c) {
  // Continuation bytes 0x80 to 0xBF also give 2, so the result is only meaningful at a lead byte.
  const unsigned char b = static_cast<unsigned char>(c);
  if (b < 0x80) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// "Stack trace:" and one line per frame of the caller's stack.
std::string CurrentStackTraceText() {
  void* frames[32];
  // At most 32 frames are captured, and frames whose symbol does not resolve print as (unknown).
  const int depth = absl::GetStackTrace(frames, 32, /*skip_count=*/2);
  std::string out = "Stack trace:\n";
  for (int i = 0; i < depth; ++i) {
    char symbol[256];
    const char* name = absl::Symbolize(frames[i], symbol, sizeof symbol) ? symbol : "(unknown)";
    absl::StrAppendFormat(&out, "    @ %p  %s\n", frames[i], name);
  }
  return out;
}

std::string InvalidBufferMessage(const char* data, int size) {
  return absl::StrCat("UTF-8 buffer is not interchange-valid. Buffer size ", size,
                      " first bytes: '",
                      absl::Utf8SafeCHexEscape(absl::string_view(data, std::min(size, 16))),
                      "' callstack:\n", CurrentStackTraceText());
}

}  // namespace

// ---- Repr ----

UnicodeText::Repr::~Repr() {
  // An alias is never freed; its memory belongs to the caller.
  if (ours_) delete[] data_;
}

UnicodeText::Repr::Repr(Repr&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), ours_(other.ours_) {
  // The moved-from Repr is left empty and owned, so its destructor deletes only a null pointer.
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.ours_ = true;
}

UnicodeText::Repr& UnicodeText::Repr::operator=(Repr&& other) noexcept {
  if (this == &other) return *this;
  // Self-move returns first; otherwise the buffer would be freed and then adopted again.
  if (ours_) delete[] data_;
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  ours_ = other.ours_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.ours_ = true;
  return *this;
}

void UnicodeText::Repr::reserve(int capacity) {
  // Returns early only when the buffer is owned and already large enough, so an alias is always
  // copied into owned storage. From capacity 100 a request of 101 gets max(101, 100 * 3 / 2 + 20)
  // = 170, clamped to INT_MAX.
  if (capacity <= capacity_ && ours_) return;
  const long grown = static_cast<long>(capacity_) * 3 / 2 + 20;
  const int new_capacity =
      static_cast<int>(std::min<long>(std::max<long>(capacity, grown), INT_MAX));
  char* fresh = new char[new_capacity];
  if (size_ > 0) memcpy(fresh, data_, size_);
  if (ours_) delete[] data_;
  data_ = fresh;
  capacity_ = new_capacity;
  ours_ = true;
}

void UnicodeText::Repr::clear() {
  if (ours_) delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  ours_ = true;
}

// The new buffer is filled before the old one is freed, and capacity equals size. A size of 0
// leaves data_ null.
void UnicodeText::Repr::Copy(const char* data, int size) {
  char* fresh = nullptr;
  if (size > 0) {
    fresh = new char[size];
    memcpy(fresh, data, size);
  }
  if (ours_) delete[] data_;
  data_ = fresh;
  size_ = capacity_ = size;
  ours_ = true;
}

void UnicodeText::Repr::TakeOwnershipOf(char* data, int size, int capacity) {
  // Being handed its own buffer changes nothing, size and capacity included.
  if (data == data_) return;
  if (ours_) delete[] data_;
  data_ = data;
  size_ = size;
  capacity_ = capacity;
  ours_ = true;
}

void UnicodeText::Repr::PointTo(const char* data, int size) {
  // The current buffer is not freed when it is the very one being aliased.
  if (ours_ && data != data_) delete[] data_;
  data_ = const_cast<char*>(data);  // never written through while not ours_
  size_ = capacity_ = size;
  ours_ = false;
}

void UnicodeText::Repr::append(const char* bytes, int byte_length) {
  if (byte_length <= 0) return;
  // The bytes may come from this very buffer, which reserve() may free.
  const bool from_self = data_ != nullptr && bytes >= data_ && bytes < data_ + size_;
  // The offset is kept because reserve may move the data, and bytes is rebuilt from it on the next
  // lines.
  const long offset = from_self ? bytes - data_ : 0;
  // Appending to an alias always goes through reserve, which copies it into owned storage before
  // it is written.
  if (size_ + byte_length > capacity_ || !ours_) reserve(size_ + byte_length);
  if (from_self) bytes = data_ + offset;
  memmove(data_ + size_, bytes, byte_length);
  size_ += byte_length;
}

std::string UnicodeText::Repr::DebugString() const {
  return absl::StrFormat("{Repr %p data=%p size=%d capacity=%d %s}", this, data_, size_,
                         capacity_, ours_ ? "Owned" : "Alias");
}

// ---- Construction and filling ----

UnicodeText::UnicodeText(const UnicodeText& src) { Copy(src); }

UnicodeText& UnicodeText::operator=(const UnicodeText& src) {
  if (this != &src) Copy(src);
  return *this;
}

UnicodeText::UnicodeText(const const_iterator& first, const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  // The new text holds the bytes between the two iterator positions.
  repr_.append(first.it_, static_cast<int>(last.it_ - first.it_));
}

UnicodeText& UnicodeText::Copy(const UnicodeText& src) {
  repr_.Copy(src.repr_.data_, src.repr_.size_);
  return *this;
}

UnicodeText& UnicodeText::CopyUTF8(const char* buffer, int byte_length) {
  repr_.Copy(buffer, byte_length);
  // Logs on every invalid buffer; PointToUTF8 limits its own logging instead.
  ValidateAndRepair(/*rate_limited_log=*/false);
  return *this;
}

UnicodeText& UnicodeText::UnsafeCopyUTF8(const char* buffer, int byte_length) {
  repr_.Copy(buffer, byte_length);
  return *this;
}

UnicodeText& UnicodeText::TakeOwnershipOfUTF8(char* buffer, int byte_length, int byte_capacity) {
  // Ownership is taken first, so the repair writes into the caller's buffer, which is now owned.
  repr_.TakeOwnershipOf(buffer, byte_length, byte_capacity);
  ValidateAndRepair(/*rate_limited_log=*/false);
  return *this;
}

UnicodeText& UnicodeText::UnsafeTakeOwnershipOfUTF8(char* buffer, int byte_length,
                                                    int byte_capacity) {
  repr_.TakeOwnershipOf(buffer, byte_length, byte_capacity);
  return *this;
}

UnicodeText& UnicodeText::PointToUTF8(const char* buffer, int byte_length) {
  // Valid bytes are aliased without copying. Invalid bytes are copied first, because repair writes
  // in place and an alias is never written through.
  if (UniLib::IsInterchangeValid(buffer, byte_length)) {
    repr_.PointTo(buffer, byte_length);
  } else {
    repr_.Copy(buffer, byte_length);
    ValidateAndRepair(/*rate_limited_log=*/true);
  }
  return *this;
}

absl::Status UnicodeText::PointToUTF8WithStatus(absl::string_view text) {
  // Repr keeps sizes as int, so longer text is refused.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return absl::OutOfRangeError(
        absl::StrCat("UTF-8 buffer of ", text.size(), " bytes is too large for UnicodeText"));
  }
  const size_t valid = UniLib::SpanInterchangeValid(text);
  // On failure nothing is changed, and the message gives the offset of the first invalid byte.
  if (valid != text.size()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "UTF-8 buffer is not interchange-valid, first invalid byte index: ", valid));
  }
  repr_.PointTo(text.data(), static_cast<int>(text.size()));
  return absl::OkStatus();
}

UnicodeText& UnicodeText::UnsafePointToUTF8(const char* buffer, int byte_length) {
  repr_.PointTo(buffer, byte_length);
  return *this;
}

UnicodeText& UnicodeText::PointTo(const UnicodeText& src) {
  // The alias stays valid only as long as the buffer of src is neither freed nor reallocated.
  repr_.PointTo(src.repr_.data_, src.repr_.size_);
  return *this;
}

UnicodeText& UnicodeText::PointTo(const const_iterator& first, const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  repr_.PointTo(first.it_, static_cast<int>(last.it_ - first.it_));
  return *this;
}

void UnicodeText::ValidateAndRepair(bool rate_limited_log) {
  if (UniLib::IsInterchangeValid(repr_.data_, repr_.size_)) return;
  if (rate_limited_log) {
    // Logs at most once every 600 seconds.
    LOG_EVERY_N_SEC(WARNING, 600) << InvalidBufferMessage(repr_.data_, repr_.size_);
  } else {
    LOG(WARNING) << InvalidBufferMessage(repr_.data_, repr_.size_);
  }
  RepairInPlace();
}

void UnicodeText::RepairInPlace() {
  char* const data = repr_.data_;
  const int size = repr_.size_;
  int read = 0;
  int written = 0;
  // Each bad span of at least one byte becomes a single space, so written never exceeds read and
  // the moves never overwrite bytes not yet read. The bytes a, FF, b become a, space, b.
  while (read < size) {
    const int valid = UniLib::SpanInterchangeValid(data + read, size - read);
    memmove(data + written, data + read, valid);
    read += valid;
    written += valid;
    if (read >= size) break;
    // A real character (a control, a noncharacter, an encoded surrogate) goes as a whole;
    // otherwise one byte. Decode before the space overwrites it (written may equal read).
    Rune rune;
    int consumed;
    // An encoded surrogate ED A0 80 decodes to 0xD800, so all three bytes become one space; an
    // undecodable byte is replaced on its own.
    const int skip = isvalidcharntorune(data + read, size - read, &rune, &consumed) ? consumed : 1;
    data[written++] = ' ';
    read += skip;
  }
  // Only the size shrinks; the capacity stays as it was.
  repr_.size_ = written;
}

// ---- Content ----

UnicodeText& UnicodeText::append(const UnicodeText& other) {
  repr_.append(other.repr_.data_, other.repr_.size_);
  return *this;
}

UnicodeText& UnicodeText::append(const const_iterator& first, const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  repr_.append(first.it_, static_cast<int>(last.it_ - first.it_));
  return *this;
}

UnicodeText& UnicodeText::UnsafeAppendUTF8(const char* utf8, int byte_length) {
  repr_.append(utf8, byte_length);
  return *this;
}

void UnicodeText::push_back(char32_t code_point) {
  // Printable ASCII is appended directly; control characters and everything else go through the
  // validity check.
  if (code_point >= 0x20 && code_point <= 0x7E) {
    const char byte = static_cast<char>(code_point);
    repr_.append(&byte, 1);
    return;
  }
  // A code point that is not interchange-valid becomes a single space, with a warning.
  if (!UniLib::IsInterchangeValid(static_cast<int>(code_point))) {
    LOG(WARNING) << "Not an interchange-valid Unicode code point: "
                 << absl::StrFormat("U+%04X", static_cast<uint32_t>(code_point));
    repr_.append(" ", 1);
    return;
  }
  char bytes[UTFmax];
  const Rune rune = static_cast<Rune>(code_point);
  // runetochar returns the number of bytes it wrote, and exactly that many are appended.
  repr_.append(bytes, runetochar(bytes, &rune));
}

void UnicodeText::clear() { repr_.clear(); }

int UnicodeText::size() const {
  // Counts every byte that is not a trail byte, so the cost grows with the byte length, not the
  // character count.
  int count = 0;
  for (int i = 0; i < repr_.size_; ++i) {
    if (!IsTrail(repr_.data_[i])) ++count;
  }
  return count;
}

UnicodeText::const_iterator UnicodeText::find(const UnicodeText& needle,
                                              const_iterator start_pos) const {
  // The start must lie within this text's bytes, the end position included.
  CHECK(start_pos.utf8_data() >= utf8_data());
  CHECK(start_pos.utf8_data() <= utf8_data() + utf8_length());
  return UnsafeFind(needle, start_pos);
}

UnicodeText::const_iterator UnicodeText::find(const UnicodeText& needle) const {
  return UnsafeFind(needle, begin());
}

UnicodeText::const_iterator UnicodeText::UnsafeFind(const UnicodeText& needle,
                                                    const_iterator start_pos) const {
  const absl::string_view haystack(repr_.data_, repr_.size_);
  // The search is by bytes, starting at the byte offset of start_pos.
  const size_t found =
      haystack.find(absl::string_view(needle.repr_.data_, needle.repr_.size_),
                    static_cast<size_t>(start_pos.it_ - repr_.data_));
  // A needle that is not found yields end().
  if (found == absl::string_view::npos) return end();
  return const_iterator(repr_.data_ + found);
}

bool UnicodeText::HasReplacementChar() const {
  // Searches for EF BF BD, the UTF-8 form of U+FFFD.
  return absl::string_view(repr_.data_, repr_.size_).find("\xEF\xBF\xBD") !=
         absl::string_view::npos;
}

std::string UnicodeText::UTF8Substring(const const_iterator& first, const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  return std::string(first.it_, last.it_ - first.it_);
}

UnicodeText::const_iterator UnicodeText::MakeIterator(const char* p) const {
  const char* start = utf8_data();
  const char* end = start + utf8_length();
  CHECK(p != nullptr);
  CHECK(p >= start);
  CHECK(p <= end);
  // p must be the end or a lead byte, so the iterator never starts in the middle of a character.
  CHECK(p == end || !UniLib::IsTrailByte(*p));
  return const_iterator(p);
}

std::string UnicodeText::DebugString() const {
  return absl::StrFormat("{UnicodeText %p chars=%d repr=%s}", this, size(), repr_.DebugString());
}

bool operator==(const UnicodeText& a, const UnicodeText& b) {
  if (&a == &b) return true;
  if (a.utf8_length() != b.utf8_length()) return false;
  // The zero-length check keeps memcmp from being called on texts that may have null data.
  return a.utf8_length() == 0 || memcmp(a.utf8_data(), b.utf8_data(), a.utf8_length()) == 0;
}

int distance(const UnicodeText::const_iterator& first, const UnicodeText::const_iterator& last) {
  int count = 0;
  // Counts lead bytes in the range, one for each character.
  for (const char* p = first.utf8_data(); p < last.utf8_data(); ++p) {
    if (!IsTrail(*p)) ++count;
  }
  return count;
}

std::string CodepointString(const UnicodeText& text) {
  std::string out;
  // Each code point is written in uppercase hex and followed by a space.
  for (char32_t c : text) absl::StrAppendFormat(&out, "%X ", static_cast<uint32_t>(c));
  return out;
}

UnicodeText UTF32ToUnicodeText(const std::u32string& utf32) {
  UnicodeText text;
  for (char32_t c : utf32) {
    // Invalid code points are swapped for spaces here, so push_back never logs a warning for them.
    text.push_back(UniLib::IsInterchangeValid(static_cast<int>(c)) ? c : U' ');
  }
  return text;
}

std::u32string UnicodeTextToUTF32(const UnicodeText& text) {
  // Constructs the result from the iterator range, decoding one character per step.
  return std::u32string(text.begin(), text.end());
}

// ---- Iterator ----

char32_t UnicodeText::const_iterator::operator*() const {
  // Decodes without validation: C3 A9 gives ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 =
  // 0xE9.
  const unsigned char b0 = static_cast<unsigned char>(it_[0]);
  if (b0 < 0x80) return b0;
  const unsigned char b1 = static_cast<unsigned char>(it_[1]) & 0x3F;
  if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | b1;
  const unsigned char b2 = static_cast<unsigned char>(it_[2]) & 0x3F;
  if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
  const unsigned char b3 = static_cast<unsigned char>(it_[3]) & 0x3F;
  return ((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
}

UnicodeText::const_iterator& UnicodeText::const_iterator::operator++() {
  // Advances by the length read from the lead byte alone.
  it_ += LeadLength(*it_);
  return *this;
}

UnicodeText::const_iterator UnicodeText::const_iterator::operator++(int) {
  const_iterator before = *this;
  ++*this;
  return before;
}

UnicodeText::const_iterator& UnicodeText::const_iterator::operator--() {
  // Steps back over trail bytes until it reaches a lead byte; it must not be called at the
  // beginning of the text.
  while (IsTrail(*--it_)) {
  }
  return *this;
}

UnicodeText::const_iterator UnicodeText::const_iterator::operator--(int) {
  const_iterator before = *this;
  --*this;
  return before;
}

int UnicodeText::const_iterator::get_utf8(char* utf8_output) const {
  const int length = utf8_length();
  // The output needs room for as many bytes as the lead byte announces, at most 4.
  memcpy(utf8_output, it_, length);
  return length;
}

std::string UnicodeText::const_iterator::get_utf8_string() const {
  return std::string(it_, utf8_length());
}

int UnicodeText::const_iterator::utf8_length() const { return LeadLength(*it_); }

std::string UnicodeText::const_iterator::DebugString() const {
  return absl::StrFormat("{iter %p}", it_);
}
