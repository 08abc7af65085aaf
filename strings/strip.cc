/*
 * Edits strings in place, byte by byte, with no state shared between functions. The delete and
 * collapse functions walk a read cursor and a write cursor over the same buffer and then shrink or
 * terminate it. The bracket and tag strippers instead repeat find-and-erase from the last hit.
 * ClipString asks ClipStringHelper for a cut offset and then appends the ellipsis, while
 * TrimRunsInString and UniformInsertString build a new buffer and swap it in.
 */
#include "strings/strip.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "absl/strings/ascii.h"

namespace NUVIOx_strings {

bool StripTrailingNewline(std::string* s) {
  // Only a final '\n' starts the strip, so "a\r" stays as it is and false is returned.
  if (s->empty() || s->back() != '\n') return false;
  s->pop_back();
  if (!s->empty() && s->back() == '\r') s->pop_back();
  return true;
}

void StripBrackets(char left, char right, std::string* s) {
  size_t start = 0;
  // After an erase, `start` points at the byte that followed the closing bracket, so the search
  // goes on from there; "a{b{c}d}e" erases offsets 1..5 and leaves "ad}e", which holds no further
  // `left`.
  while ((start = s->find(left, start)) != std::string::npos) {
    const size_t end = s->find(right, start + 1);
    // An unmatched `left` ends the work with it and everything after it kept.
    if (end == std::string::npos) return;
    s->erase(start, end - start + 1);
  }
}

void StripCurlyBraces(std::string* s) { StripBrackets('{', '}', s); }

void StripMarkupTags(std::string* s) {
  size_t start = 0;
  while ((start = s->find('<', start)) != std::string::npos) {
    const size_t end = s->find('>', start + 1);
    if (end == std::string::npos) {
      // Unlike StripBrackets, an unclosed '<' truncates the string at that point.
      s->erase(start);
      return;
    }
    s->erase(start, end - start + 1);
  }
}

std::string OutputWithMarkupTagsStripped(const std::string& s) {
  std::string result(s);
  StripMarkupTags(&result);
  return result;
}

size_t TrimStringLeft(std::string* s, absl::string_view remove) {
  // The explicit count lets `remove` hold NUL bytes; find_first_not_of yields npos when every byte
  // is removable, and min turns that into the whole size.
  const size_t count = std::min(s->find_first_not_of(remove.data(), 0, remove.size()), s->size());
  s->erase(0, count);
  return count;
}

size_t TrimStringRight(std::string* s, absl::string_view remove) {
  const size_t last_kept = s->find_last_not_of(remove.data(), std::string::npos, remove.size());
  // npos means every byte is in `remove`, so nothing is kept.
  const size_t keep = last_kept == std::string::npos ? 0 : last_kept + 1;
  const size_t count = s->size() - keep;
  s->resize(keep);
  return count;
}

size_t TrimStringLeft(absl::string_view* s, absl::string_view remove) {
  // Same clamp as the std::string form: npos becomes the view's full size.
  const size_t count = std::min(s->find_first_not_of(remove), s->size());
  s->remove_prefix(count);
  return count;
}

size_t TrimStringRight(absl::string_view* s, absl::string_view remove) {
  const size_t last_kept = s->find_last_not_of(remove);
  const size_t keep = last_kept == absl::string_view::npos ? 0 : last_kept + 1;
  const size_t count = s->size() - keep;
  s->remove_suffix(count);
  return count;
}

int strrm(char* s, char c) {
  // `out` never runs ahead of `in`, so each byte is read before it can be overwritten.
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    if (*in != c) *out++ = *in;
  }
  *out = '\0';
  return static_cast<int>(out - s);
}

int memrm(char* s, int len, char c) {
  char* out = s;
  for (int i = 0; i < len; ++i) {
    if (s[i] != c) *out++ = s[i];
  }
  // No terminator is written; bytes past the returned length keep their old contents.
  return static_cast<int>(out - s);
}

int strrmm(char* s, const char* chars) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    // The loop stops at the NUL of `s`, so strchr matching the terminator of `chars` never deletes
    // anything.
    if (std::strchr(chars, *in) == nullptr) *out++ = *in;
  }
  *out = '\0';
  return static_cast<int>(out - s);
}

int strrmm(std::string* s, const std::string& chars) {
  // Returns the unchanged length without touching `s`.
  if (s->empty() || chars.empty()) return static_cast<int>(s->size());
  size_t out = 0;
  for (char c : *s) {
    if (chars.find(c) == std::string::npos) (*s)[out++] = c;
  }
  s->resize(out);
  return static_cast<int>(out);
}

void RemoveNullsInString(std::string* s) {
  size_t out = 0;
  for (char c : *s) {
    if (c != '\0') (*s)[out++] = c;
  }
  s->resize(out);
}

int StripDupCharacters(std::string* s, char dup_char, int start) {
  // The start is clamped into [0, size]. Bytes before it are kept, but the byte just before it
  // still counts as a predecessor: "//a" from 1 loses its second '/'.
  size_t out = start < 0 ? 0 : std::min(static_cast<size_t>(start), s->size());
  const size_t old_size = s->size();
  for (size_t in = out; in < old_size; ++in) {
    const char c = (*s)[in];
    // Compared with the last byte written, so a run of any length shrinks to its first byte;
    // "//a//b" from 3 keeps "//a" and drops one '/', giving 1 removed.
    if (c == dup_char && out > 0 && (*s)[out - 1] == dup_char) continue;
    (*s)[out++] = c;
  }
  s->resize(out);
  return static_cast<int>(old_size - out);
}

void TrimRunsInString(std::string* s, absl::string_view remove) {
  // Also guards the read of remove[0] below.
  if (remove.empty()) return;
  std::string result;
  result.reserve(s->size());
  bool in_run = false;
  for (char c : *s) {
    if (remove.find(c) != absl::string_view::npos) {
      in_run = true;
      continue;
    }
    // An inner run becomes one byte; a leading run (nothing kept yet) disappears.
    if (in_run && !result.empty()) result.push_back(remove[0]);
    in_run = false;
    result.push_back(c);
  }
  // A trailing run leaves `in_run` set with nothing after it, so it is dropped.
  s->swap(result);
}

int ClipStringHelper(const char* s, int max_len, bool use_ellipsis) {
  if (max_len < 0) max_len = 0;
  const size_t length = std::strlen(s);
  // From here on length > max_len >= room, so every s[pos] read below lies inside the string.
  if (length <= static_cast<size_t>(max_len)) return -1;
  const int room = (use_ellipsis && max_len > 3) ? max_len - 3 : max_len;
  // The scan tests pos from room down to floor + 1, never floor itself; with 26 letters, max_len
  // 20 and the ellipsis, room is 17, floor 8, and no whitespace gives 17. When room < 12 the floor
  // is 0, so offset 0 is never a cut.
  const int floor = room < 12 ? 0 : max_len - 12;
  for (int pos = room; pos > floor; --pos) {
    if (absl::ascii_isspace(static_cast<unsigned char>(s[pos]))) return pos;
  }
  return room;
}

void ClipString(std::string* s, int max_len) {
  // "hello world foo" with 10: room 7, and the scan finds the space at 5, so "hello" is kept and
  // "..." appended.
  const int cut = ClipStringHelper(s->c_str(), max_len, true);
  if (cut == -1) return;
  s->erase(static_cast<size_t>(cut));
  // With max_len 1..3 no room was reserved, so no ellipsis is added; max_len 4 on "hello world"
  // cuts at 1 and gives "h...".
  if (max_len >= 4) s->append("...");
}

}  // namespace NUVIOx_strings

void UniformInsertString(std::string* s, int interval, const char* separator) {
  if (interval <= 0 || s->empty() || separator == nullptr || *separator == '\0' ||
      s->size() <= static_cast<size_t>(interval)) {
    return;
  }
  const size_t step = static_cast<size_t>(interval);
  // The separator count for n bytes: "abcdefg" gives (7 - 1) / 3 = 2 and "abcdef" gives 5 / 3 = 1,
  // so the reserve fits the result exactly.
  const size_t separators = (s->size() - 1) / step;
  std::string result;
  result.reserve(s->size() + separators * std::strlen(separator));
  for (size_t i = 0; i < s->size(); i += step) {
    if (i > 0) result.append(separator);
    // append clamps the count at the end of `s`, so the last chunk may be shorter than `step`.
    result.append(*s, i, step);
  }
  s->swap(result);
}
