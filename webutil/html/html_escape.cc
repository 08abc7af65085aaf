#include "webutil/html/html_escape.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "absl/strings/string_view.h"

namespace webutil {
namespace html {
namespace {

enum class Mode { kNormal, kPre, kJavaScript };

// The most bytes one source byte can become, and so the room that must remain before a byte is
// escaped into a bounded buffer.
constexpr size_t RoomPerByte(Mode mode) { return mode == Mode::kJavaScript ? 7 : 6; }

// The replacement of `c`, or an empty view when `c` stays as it is.
absl::string_view Replacement(char c, Mode mode) {
  switch (c) {
    case '"':
      return mode == Mode::kJavaScript ? "\\&quot;" : "&quot;";
    case '\'':
      return mode == Mode::kJavaScript ? "\\&#39;" : "&#39;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return mode == Mode::kNormal ? " " : absl::string_view();
    default:
      return absl::string_view();
  }
}

// The bounded routine behind every form: escapes while more than RoomPerByte bytes of room remain,
// then zero-terminates. Returns the length written before the terminator.
size_t EscapeIntoBuffer(const char* src, size_t size, char* buffer, size_t buffer_size,
                        Mode mode) {
  if (buffer_size == 0) return 0;
  const size_t reserve = RoomPerByte(mode);
  size_t written = 0;
  for (size_t i = 0; i < size && buffer_size - written > reserve; ++i) {
    const absl::string_view replacement = Replacement(src[i], mode);
    if (replacement.empty()) {
      buffer[written++] = src[i];
    } else {
      std::memcpy(buffer + written, replacement.data(), replacement.size());
      written += replacement.size();
    }
  }
  buffer[written] = '\0';
  return written;
}

// Room for the whole of `size` bytes in an int-sized buffer, clamped to the largest int.
int IntRoom(int size, Mode mode) {
  if (size <= 0) return 1;
  const int64_t room = static_cast<int64_t>(size) * static_cast<int64_t>(RoomPerByte(mode)) + 1;
  return room > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(room);
}

int EscapeBuffer(const char* src, int size, char* buffer, int buffer_size, Mode mode) {
  if (buffer_size <= 0) return 0;
  return static_cast<int>(EscapeIntoBuffer(src, size > 0 ? static_cast<size_t>(size) : 0, buffer,
                                           static_cast<size_t>(buffer_size), mode));
}

// Escapes into the space after the first `keep` bytes of `*out`, sized for `room` bytes. When
// `src` lies inside `*out` (an alias of the string being filled), it is copied first, since
// resizing moves the string's bytes.
void EscapeAfter(const char* src, size_t size, size_t room, size_t keep, std::string* out,
                 Mode mode) {
  const char* const begin = out->data();
  const char* const end = begin + out->capacity();
  if (size > 0 && !std::less<const char*>()(src, begin) && std::less<const char*>()(src, end)) {
    const std::string copy(src, size);
    EscapeAfter(copy.data(), copy.size(), room, keep, out, mode);
    return;
  }
  out->resize(keep + room);
  const size_t written = EscapeIntoBuffer(src, size, &(*out)[keep], room, mode);
  out->resize(keep + written);
}

// The whole-input room of a string form; the multiplication cannot overflow for any size a
// string can hold, but is clamped all the same.
size_t StringRoom(size_t size, Mode mode) {
  const size_t per_byte = RoomPerByte(mode);
  if (size > (std::numeric_limits<size_t>::max() - 1) / per_byte) {
    return std::numeric_limits<size_t>::max();
  }
  return size * per_byte + 1;
}

int EscapeIntSizedString(const char* src, int size, std::string* out, Mode mode) {
  const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  EscapeAfter(src, length, static_cast<size_t>(IntRoom(size, mode)), 0, out, mode);
  return static_cast<int>(out->size());
}

void EscapeView(absl::string_view src, std::string* out, Mode mode) {
  EscapeAfter(src.data(), src.size(), StringRoom(src.size(), mode), 0, out, mode);
}

void EscapeViewAndAppend(absl::string_view src, std::string* out, Mode mode) {
  EscapeAfter(src.data(), src.size(), StringRoom(src.size(), mode), out->size(), out, mode);
}

char* EscapeAlloc(const char* src, Mode mode) {
  const size_t length = std::strlen(src);
  const int size = length > static_cast<size_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(length);
  const int room = IntRoom(size, mode);
  char* buffer = new char[room];
  EscapeIntoBuffer(src, length, buffer, static_cast<size_t>(room), mode);
  return buffer;
}

}  // namespace

int EscapeString(const char* src, int size, char* buffer, int buffer_size) {
  return EscapeBuffer(src, size, buffer, buffer_size, Mode::kNormal);
}
int EscapeString(const char* src, int size, std::string* out) {
  return EscapeIntSizedString(src, size, out, Mode::kNormal);
}
void EscapeString(absl::string_view src, std::string* out) { EscapeView(src, out, Mode::kNormal); }
std::string EscapeString(absl::string_view src) {
  std::string out;
  EscapeView(src, &out, Mode::kNormal);
  return out;
}
void EscapeStringAndAppend(absl::string_view src, std::string* out) {
  EscapeViewAndAppend(src, out, Mode::kNormal);
}

int EscapeStringForPRE(const char* src, int size, char* buffer, int buffer_size) {
  return EscapeBuffer(src, size, buffer, buffer_size, Mode::kPre);
}
int EscapeStringForPRE(const char* src, int size, std::string* out) {
  return EscapeIntSizedString(src, size, out, Mode::kPre);
}
void EscapeStringForPRE(absl::string_view src, std::string* out) {
  EscapeView(src, out, Mode::kPre);
}
std::string EscapeStringForPRE(absl::string_view src) {
  std::string out;
  EscapeView(src, &out, Mode::kPre);
  return out;
}
void EscapeStringForPREAndAppend(absl::string_view src, std::string* out) {
  EscapeViewAndAppend(src, out, Mode::kPre);
}

int EscapeStringForJavaScript(const char* src, int size, char* buffer, int buffer_size) {
  return EscapeBuffer(src, size, buffer, buffer_size, Mode::kJavaScript);
}
int EscapeStringForJavaScript(const char* src, int size, std::string* out) {
  return EscapeIntSizedString(src, size, out, Mode::kJavaScript);
}
void EscapeStringForJavaScript(absl::string_view src, std::string* out) {
  EscapeView(src, out, Mode::kJavaScript);
}
std::string EscapeStringForJavaScript(absl::string_view src) {
  std::string out;
  EscapeView(src, &out, Mode::kJavaScript);
  return out;
}

char* EscapeStringAlloc(const char* src) { return EscapeAlloc(src, Mode::kNormal); }
char* EscapeStringAllocForPRE(const char* src) { return EscapeAlloc(src, Mode::kPre); }

int EscapeStringAllocSize(int size) { return IntRoom(size, Mode::kNormal); }

bool ShouldEscapeString(absl::string_view text) {
  for (char c : text) {
    if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') return true;
  }
  return false;
}

}  // namespace html
}  // namespace webutil
