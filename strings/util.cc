/*
 * C-style string search, prefix and suffix tests, classification, copying and key-successor
 * helpers. A few private wrappers cast each char to unsigned char before the absl ASCII calls, and
 * CaseEqualPrefix is the one comparison behind every case-insensitive search and affix test. The
 * functions share no state and can be called in any order; most are global, and the view-based
 * ones at the end sit in NUVIOx_strings.
 */
#include "strings/util.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"

namespace {

// The cast keeps bytes of 0x80 and above from becoming negative arguments.
bool IsSpace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }
bool IsAlnum(char c) { return absl::ascii_isalnum(static_cast<unsigned char>(c)); }
bool IsIdentifierStart(char c) {
  return absl::ascii_isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentifierByte(char c) { return IsAlnum(c) || c == '_'; }
char Lower(char c) { return absl::ascii_tolower(static_cast<unsigned char>(c)); }

// Compares `n` bytes ignoring ASCII case, stopping at a NUL in either string as strncasecmp does.
bool CaseEqualPrefix(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
    // A NUL ends the comparison only after both sides matched it; when just one side is NUL the
    // bytes differ and the line above returns false.
    if (a[i] == '\0') return true;
  }
  return true;
}

}  // namespace

const char* strnstr(const char* hay, const char* needle, size_t n) {
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return hay;
  // `i + needle_len <= n` keeps the whole match inside the bound, and the first-byte test skips
  // most strncmp calls.
  for (size_t i = 0; i + needle_len <= n && hay[i] != '\0'; ++i) {
    if (hay[i] == needle[0] && std::strncmp(hay + i, needle, needle_len) == 0) return hay + i;
  }
  return nullptr;
}

const char* qstrcasestr(const char* hay, const char* needle) {
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return hay;
  for (; *hay != '\0'; ++hay) {
    // At the NUL of `hay` the needle's byte is nonzero, so CaseEqualPrefix fails rather than
    // matching past the end.
    if (CaseEqualPrefix(hay, needle, needle_len)) return hay;
  }
  return nullptr;
}

const char* qstrncasestr(const char* hay, const char* needle, size_t n) {
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return hay;
  for (size_t i = 0; i + needle_len <= n && hay[i] != '\0'; ++i) {
    if (CaseEqualPrefix(hay + i, needle, needle_len)) return hay + i;
  }
  return nullptr;
}

const char* qstrncasestr_split(const char* str, const char* prefix, char c, const char* suffix,
                               size_t n) {
  const size_t prefix_len = prefix == nullptr ? 0 : std::strlen(prefix);
  const size_t suffix_len = suffix == nullptr ? 0 : std::strlen(suffix);
  // The search stays within the string even when `n` overstates its length.
  n = strnlen(str, n);
  // At least one byte must remain for `c` between the prefix and the suffix.
  if (prefix_len + suffix_len >= n) return nullptr;
  const char* p = str + prefix_len;
  // `c` is sought only where the prefix fits before it and the suffix fits after it; "foo=BAR"
  // with "FOO", '=' and "b" finds '=' at 3, matches both sides and returns `str`.
  const char* const end = str + n - suffix_len;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
    if (p == nullptr) return nullptr;
    if (CaseEqualPrefix(p - prefix_len, prefix == nullptr ? "" : prefix, prefix_len) &&
        CaseEqualPrefix(p + 1, suffix == nullptr ? "" : suffix, suffix_len)) {
      return p - prefix_len;
    }
    // This `c` was not framed by the prefix and suffix, so the search resumes one byte later.
    ++p;
  }
  return nullptr;
}

const char* strcasestr_alnum(const char* hay, const char* needle) {
  while (*needle != '\0' && !IsAlnum(*needle)) ++needle;
  if (*needle == '\0') return hay;
  for (const char* start = hay; *start != '\0'; ++start) {
    // Matches start only at a letter or digit, so the returned pointer is one.
    if (!IsAlnum(*start)) continue;
    const char* h = start;
    const char* w = needle;
    while (true) {
      while (*w != '\0' && !IsAlnum(*w)) ++w;
      if (*w == '\0') return start;
      while (*h != '\0' && !IsAlnum(*h)) ++h;
      // The haystack ran out: no later start can match either.
      if (*h == '\0') return nullptr;
      // The first differing letter or digit abandons this start and moves to the next one.
      if (Lower(*h) != Lower(*w)) break;
      ++h;
      ++w;
    }
  }
  return nullptr;
}

int CountSubstring(absl::string_view text, absl::string_view substring) {
  CHECK(substring.length() > 0);
  int count = 0;
  for (size_t pos = text.find(substring); pos != absl::string_view::npos;
       pos = text.find(substring, pos + 1)) {
    ++count;
  }
  return count;
}

const char* strstr_delimited(const char* hay, const char* needle, char delim) {
  if (hay == nullptr || needle == nullptr) return nullptr;
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return hay;
  const char* field = hay;
  while (true) {
    const char* field_end = std::strchr(field, delim);
    // The last field has no delimiter and runs to the NUL.
    const size_t field_len = field_end == nullptr ? std::strlen(field) : field_end - field;
    // A field must equal the whole needle: in "ab,abc" the needle "abc" skips "ab" and matches the
    // second field.
    if (field_len == needle_len && std::memcmp(field, needle, needle_len) == 0) return field;
    if (field_end == nullptr) return nullptr;
    field = field_end + 1;
  }
}

const char* strnprefix(const char* s, int64_t slen, const char* prefix, int64_t plen) {
  if (plen > slen) return nullptr;
  return std::strncmp(s, prefix, plen) == 0 ? s + plen : nullptr;
}

const char* strncaseprefix(const char* s, int64_t slen, const char* prefix, int64_t plen) {
  if (plen > slen) return nullptr;
  return CaseEqualPrefix(s, prefix, plen) ? s + plen : nullptr;
}

const char* strnsuffix(const char* s, int64_t slen, const char* suffix, int64_t sufflen) {
  if (sufflen > slen) return nullptr;
  // The suffix is compared at the last `sufflen` bytes of the `slen`-byte span.
  const char* start = s + (slen - sufflen);
  return std::strncmp(start, suffix, sufflen) == 0 ? start : nullptr;
}

const char* strncasesuffix(const char* s, int64_t slen, const char* suffix, int64_t sufflen) {
  if (sufflen > slen) return nullptr;
  const char* start = s + (slen - sufflen);
  return CaseEqualPrefix(start, suffix, sufflen) ? start : nullptr;
}

char* strcasesuffix(char* s, const char* suffix) {
  // Casting away const returns a pointer into the caller's own mutable `s`.
  return const_cast<char*>(strncasesuffix(s, std::strlen(s), suffix, std::strlen(suffix)));
}

const char* strchrnth(const char* s, char c, int n) {
  if (s == nullptr || n <= 0) return s;
  for (const char* p = s; *p != '\0'; ++p) {
    // Each match decrements `n`, so with n = 2 the second `c` brings it to 0 and is returned.
    if (*p == c && --n == 0) return p;
  }
  return nullptr;
}

const char* AdjustedLastPos(const char* s, char c, int n) {
  if (s == nullptr) return nullptr;
  // A non-positive `n`, or fewer than `n` occurrences, falls back to the last occurrence.
  const char* nth = n > 0 ? strchrnth(s, c, n) : nullptr;
  return nth != nullptr ? nth : std::strrchr(s, c);
}

size_t FindNth(absl::string_view s, char c, int n) {
  if (n <= 0) return absl::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c && --n == 0) return i;
  }
  return absl::string_view::npos;
}

size_t ReverseFindNth(absl::string_view s, char c, int n) {
  if (n <= 0) return absl::string_view::npos;
  for (size_t i = s.size(); i > 0; --i) {
    // Indexing with i - 1 lets the unsigned counter stop at 0 without wrapping.
    if (s[i - 1] == c && --n == 0) return i - 1;
  }
  return absl::string_view::npos;
}

bool IsAscii(const char* s, int len) {
  for (int i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

bool OnlyWhitespace(absl::string_view s) {
  for (char c : s) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

const char* AdvanceIdentifier(const char* s) {
  // Digits may follow but not begin an identifier.
  if (s == nullptr || !IsIdentifierStart(*s)) return nullptr;
  ++s;
  while (IsIdentifierByte(*s)) ++s;
  return s;
}

bool IsIdentifier(const char* s) {
  const char* end = AdvanceIdentifier(s);
  // Reaching the NUL means that the identifier spans the whole string.
  return end != nullptr && *end == '\0';
}

bool AdvanceIdentifier(absl::string_view* s) {
  if (s->empty() || !IsIdentifierStart(s->front())) return false;
  size_t i = 1;
  while (i < s->size() && IsIdentifierByte((*s)[i])) ++i;
  s->remove_prefix(i);
  return true;
}

// `s` is a by-value copy, so AdvanceIdentifier moves only the local view.
bool IsIdentifier(absl::string_view s) { return AdvanceIdentifier(&s) && s.empty(); }

char* qstrsep(char** stringp, const char* delimiters) {
  char* token = *stringp;
  if (token == nullptr) return nullptr;
  char* end = std::strpbrk(token, delimiters);
  // Without a delimiter this is the last token; the null `*stringp` makes the next call return
  // null.
  if (end == nullptr) {
    *stringp = nullptr;
  } else {
    *end = '\0';
    *stringp = end + 1;
  }
  return token;
}

const char* ScanForFirstWord(const char* s, const char** end_ptr) {
  // The check comes before the null test of `s`, so a null `end_ptr` is fatal even for a null `s`.
  CHECK(end_ptr != nullptr) << "Precondition violated";
  if (s == nullptr) return nullptr;
  while (IsSpace(*s)) ++s;
  // `*end_ptr` is set only when a word is found.
  if (*s == '\0') return nullptr;
  const char* end = s + 1;
  while (*end != '\0' && !IsSpace(*end)) ++end;
  *end_ptr = end;
  return s;
}

char* strdup_with_new(const char* s) {
  if (s == nullptr) return nullptr;
  return strndup_with_new(s, std::strlen(s));
}

char* strndup_with_new(const char* s, size_t n) {
  if (s == nullptr) return nullptr;
  char* copy = new char[n + 1];
  // strncpy pads with NULs when `s` is shorter than `n`; the explicit copy[n] terminates the
  // buffer when it is not.
  std::strncpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

void PrefixSuccessor(std::string* key) {
  while (!key->empty() && static_cast<unsigned char>(key->back()) == 0xFF) key->pop_back();
  // "a" then 0xFF becomes "b"; a key of only 0xFF bytes ends up empty.
  if (!key->empty()) key->back() = static_cast<char>(static_cast<unsigned char>(key->back()) + 1);
}

std::string ImmediateSuccessor(absl::string_view key) {
  std::string successor(key);
  // No string lies strictly between `key` and `key` plus a NUL byte.
  successor.push_back('\0');
  return successor;
}

void FindShortestSeparator(absl::string_view start, absl::string_view limit,
                           std::string* separator) {
  const size_t shorter = start.size() < limit.size() ? start.size() : limit.size();
  size_t i = 0;
  while (i < shorter && start[i] == limit[i]) ++i;
  // Requiring bytes after `i` in `start` keeps the candidate shorter than `start`, and excluding
  // 0xFF keeps the increment from wrapping. For "abcxyz" and "abq", i is 2 and the candidate is
  // "abd".
  if (i < shorter && i + 1 != start.size() && static_cast<unsigned char>(start[i]) != 0xFF) {
    std::string candidate(start.substr(0, i));
    candidate.push_back(static_cast<char>(static_cast<unsigned char>(start[i]) + 1));
    // The incremented byte may reach `limit`: "abcx" against "abd" gives "abd", which is not below
    // the limit, so `start` is used.
    if (absl::string_view(candidate) < limit) {
      *separator = std::move(candidate);
      return;
    }
  }
  separator->assign(start.data(), start.size());
}

int SafeSnprintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buf, size, format, args);
  va_end(args);
  // vsnprintf returns the length it needed, so a value of at least `size` means truncation; a
  // `size` of 0 always gives 0.
  if (written < 0 || static_cast<size_t>(written) >= size) return 0;
  return written;
}

bool GetlineFromStdioFile(FILE* file, std::string* line, char delim) {
  line->clear();
  while (true) {
    const int c = std::getc(file);
    // Bytes read before end of file stay in `line`.
    if (c == EOF) return false;
    // EOF is tested first and getc returns bytes as non-negative values, so a 0xFF byte is never
    // mistaken for EOF.
    if (static_cast<char>(c) == delim) return true;
    line->push_back(static_cast<char>(c));
  }
}

namespace NUVIOx_strings {

absl::string_view FindEol(absl::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') return s.substr(i, 1);
    // "\r\n" is returned as one two-byte line end, and a lone '\r' as one byte.
    if (s[i] == '\r') return s.substr(i, i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1);
  }
  // substr at the size gives an empty view positioned at the end of `s`.
  return s.substr(s.size());
}

bool IsPrint(absl::string_view s) {
  for (char c : s) {
    const unsigned char v = static_cast<unsigned char>(c);
    if (v < 0x20 || v > 0x7E) return false;
  }
  return true;
}

bool ContainsWhitespace(absl::string_view s) {
  for (char c : s) {
    if (IsSpace(c)) return true;
  }
  return false;
}

absl::string_view ScanForFirstWord(absl::string_view s) {
  size_t start = 0;
  while (start < s.size() && IsSpace(s[start])) ++start;
  size_t end = start;
  while (end < s.size() && !IsSpace(s[end])) ++end;
  // With no word, `start` equals the size and the empty view sits at the end of `s`.
  return s.substr(start, end - start);
}

}  // namespace NUVIOx_strings
