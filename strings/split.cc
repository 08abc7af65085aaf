/*
 * Splits text in several ways: CSV lines cut in place into NUL-terminated columns, delimiter
 * splits where a backslash escapes the delimiter, key/value and dictionary lines, and
 * cursor-advancing readers for one string or number token. It also splits ranges, leading integer
 * lists, length-limited lines, and lines cut only outside bracket-like symbol pairs. Anonymous
 * helpers carry the shared logic: SplitWithEscaping feeds fields to the vector and set collectors,
 * SplitOneNumberToken wraps each strto-style parser, and ScanStructuredLine finds the cut offsets
 * once for both the in-place and the view-returning structured splitters.
 */
#include "strings/split.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "strings/numbers.h"
#include "strings/strip.h"
#include "strings/util.h"

namespace NUVIOx_strings {
namespace {

// Only ASCII whitespace counts; the byte goes in as unsigned char.
bool IsSpace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// ---- CSV ----

// Unquotes the column whose opening quote is at `start`, writing it over itself, and returns
// the end of the unquoted text. `*next` is set to the ',' that ends the column, or `line_end`.
char* UnquoteCSVColumn(char* start, char* line_end, char** next) {
  // Reading starts past the opening quote while writing starts on it, so the text moves one byte
  // left and the writer never passes the reader.
  char* read = start + 1;
  char* write = start;
  // With no closing quote, the loop runs to line_end and keeps everything it read.
  while (read < line_end) {
    if (*read != '"') {
      *write++ = *read++;
    } else if (read + 1 < line_end && read[1] == '"') {
      *write++ = '"';
      // A doubled quote inside the column stands for one quote; for example `"a""b"` becomes a"b.
      read += 2;
    } else {
      ++read;  // the closing quote
      break;
    }
  }
  // Whatever stands between the closing quote and the next ',' is dropped.
  *next = std::find(read, line_end, ',');
  // write never passes read, and read never passes *next, so the NUL the caller puts here stays
  // inside this column.
  return write;
}

// ---- Splitting with escapes ----

struct IsByte {
  // Predicate for a single delimiter byte; InSet matches any byte of a set, and both plug into the
  // templates below as IsDelimiter.
  char c;
  bool operator()(char b) const { return b == c; }
};
struct InSet {
  // Holds only a reference, so the set must outlive the predicate; the public callers pass their
  // own argument straight through.
  const absl::CharSet& set;
  bool operator()(char b) const { return set.contains(b); }
};

// Calls `emit(field)` for each field of `src`, including empty ones.
template <typename IsDelimiter, typename Emit>
void SplitWithEscaping(absl::string_view src, IsDelimiter delimiter_check, Emit emit) {
  // Backslash is the escape byte, so it cannot also be a delimiter; if it is, the process stops.
  CHECK(!delimiter_check('\\')) << "\\ is not allowed as a delimiter.";
  std::string field;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    // With ',' as delimiter, `a\,b,c\d` gives "a,b" and "c\d". A lone backslash at the very end
    // falls through and is kept as a plain byte.
    if (c == '\\' && i + 1 < src.size()) {
      const char next = src[i + 1];
      // "\<delimiter>" and "\\" stand for the second byte; any other pair is kept whole.
      if (next != '\\' && !delimiter_check(next)) field.push_back(c);
      field.push_back(next);
      ++i;
    } else if (delimiter_check(c)) {
      emit(std::move(field));
      // Clearing after the move puts the moved-from string back into a known empty state.
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field is always emitted, so "a," gives "a" and "", and an empty source gives one
  // empty field.
  emit(std::move(field));
}

template <typename IsDelimiter>
void SplitToVector(absl::string_view src, IsDelimiter is_delimiter, bool keep_empty,
                   std::vector<std::string>* result) {
  SplitWithEscaping(src, is_delimiter, [&](std::string&& field) {
    // Without keep_empty, ",a,," yields only "a".
    if (keep_empty || !field.empty()) result->push_back(std::move(field));
  });
}

template <typename IsDelimiter>
void SplitToSet(absl::string_view src, IsDelimiter is_delimiter, std::set<std::string>* result) {
  SplitWithEscaping(src, is_delimiter, [&](std::string&& field) {
    // The set drops empty fields, and a repeated field is stored once.
    if (!field.empty()) result->insert(std::move(field));
  });
}

// ---- One token at a time ----

// Parses a number at `*source` with `parse(text, &end)` and advances the cursor as the
// SplitOne*Token functions describe.
template <typename T, typename Parse>
bool SplitOneNumberToken(const char** source, const char* delims, T* value, Parse parse) {
  // A null cursor means an earlier call consumed the last token.
  if (*source == nullptr) return false;
  char* end = nullptr;
  *value = static_cast<T>(parse(*source, &end));
  // No digits were read: false, with the cursor unchanged and *value already assigned from the
  // parser.
  if (end == *source) return false;
  // The number ran to the end of the text, so the cursor becomes null and the next call returns
  // false.
  if (*end == '\0') {
    *source = nullptr;
    return true;
  }
  // The byte after the number must be one of `delims`; for example "12,x" with "," stores 12 and
  // leaves the cursor on "x", while "12;x" returns false.
  if (std::strchr(delims, *end) == nullptr) return false;
  *source = end + 1;
  return true;
}

auto Strto32(int base) {
  return [base](const char* s, char** end) { return strto32_adapter(s, end, base); };
}
auto Strtou32(int base) {
  return [base](const char* s, char** end) { return strtou32_adapter(s, end, base); };
}
auto Strtoll(int base) {
  return [base](const char* s, char** end) { return std::strtoll(s, end, base); };
}
auto Strtoull(int base) {
  return [base](const char* s, char** end) { return std::strtoull(s, end, base); };
}

// ---- Ranges ----

// Stores the decimal int32 in `part` into `*value`; an empty part leaves it alone, and so does a
// part that does not parse (the result is then false).
bool ParseRangePart(absl::string_view part, int* value) {
  // An empty part keeps the value the caller set beforehand.
  if (part.empty()) return true;
  int32_t parsed = 0;
  // Text that is not a whole decimal int32 fails here and leaves *value untouched.
  if (!absl::numbers_internal::safe_strto32_base(part, &parsed, 10)) return false;
  *value = parsed;
  return true;
}

// ---- Structured lines ----

// Scans `line` for delimiters outside every symbol pair and appends their offsets to `cuts`.
// Returns npos on success, else the offset of an unexpected closing byte, or line.size() when a
// pair is left open.
size_t ScanStructuredLine(absl::string_view line, char delimiter, const char* symbol_pairs,
                          bool with_escapes, std::vector<size_t>* cuts) {
  const absl::string_view pairs(symbol_pairs);
  // Pairs are read two bytes at a time, and an odd last byte closes itself; with "()\"" a quote
  // both opens and closes.
  auto closing_of = [&pairs](size_t opening_index) {
    return opening_index + 1 < pairs.size() ? pairs[opening_index + 1] : pairs[opening_index];
  };
  // Closing bytes still awaited, innermost last; inside a pair the delimiter does not cut, but
  // other openings still nest.
  std::string expected;  // stack of the closing bytes still awaited
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Skips the escaped byte, even a delimiter or a bracket; a backslash at the very end just ends
    // the loop.
    if (with_escapes && c == '\\') {
      ++i;
      continue;
    }
    // Delimiters cut only at depth zero.
    if (expected.empty() && c == delimiter) {
      cuts->push_back(i);
      continue;
    }
    // Checked before the opening test, so a self-closing byte such as '"' closes the open pair
    // instead of nesting again.
    if (!expected.empty() && c == expected.back()) {
      expected.pop_back();
      continue;
    }
    bool is_opening = false;
    bool is_closing = false;
    for (size_t p = 0; p < pairs.size() && !is_opening; p += 2) {
      if (pairs[p] == c) {
        expected.push_back(closing_of(p));
        is_opening = true;
      } else if (closing_of(p) == c) {
        is_closing = true;
      }
    }
    // A closing byte that is not the one awaited is an error: "a)b" with "()" returns 1, and "(a]"
    // with "()[]" returns 2.
    if (!is_opening && is_closing) return i;
  }
  // A pair left open, as in "(a,b", returns the line length, here 4.
  return expected.empty() ? absl::string_view::npos : line.size();
}

char* SplitStructuredLineInPlace(char* line, char delimiter, const char* symbol_pairs,
                                 bool with_escapes, std::vector<char*>* cols) {
  CHECK(cols != nullptr);
  std::vector<size_t> cuts;
  const size_t error =
      ScanStructuredLine(line, delimiter, symbol_pairs, with_escapes, &cuts);
  // On error no byte is changed and `cols` gets nothing; the result points at the offending byte
  // or, for an open pair, at the terminating NUL.
  if (error != absl::string_view::npos) return line + error;
  size_t start = 0;
  for (size_t cut : cuts) {
    // Each cut becomes a NUL so the column before it ends there; the columns point into `line`,
    // which must outlive them.
    line[cut] = '\0';
    cols->push_back(line + start);
    start = cut + 1;
  }
  // The last column is always pushed, so n cuts give n+1 columns and an empty line gives one empty
  // column.
  cols->push_back(line + start);
  return nullptr;
}

bool SplitStructuredLineToViews(absl::string_view line, char delimiter, const char* symbol_pairs,
                                bool with_escapes, std::vector<absl::string_view>* cols) {
  CHECK(cols != nullptr);
  std::vector<size_t> cuts;
  if (ScanStructuredLine(line, delimiter, symbol_pairs, with_escapes, &cuts) !=
      absl::string_view::npos) {
    // As in the in-place form, `cols` is left untouched on error.
    return false;
  }
  size_t start = 0;
  for (size_t cut : cuts) {
    // Views into the caller's text: no bytes are copied and nothing is written.
    cols->push_back(line.substr(start, cut - start));
    start = cut + 1;
  }
  cols->push_back(line.substr(start));
  return true;
}

}  // namespace

// ---- CSV ----

void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols) {
  // Example: `a, "b,c" ,` yields "a", "b,c" and a last empty column, with the quotes removed in
  // place.
  char* const line_end = line + std::strlen(line);
  // An empty line adds no column at all.
  if (line == line_end) return;
  char* start = line;
  while (true) {
    while (start < line_end && IsSpace(*start) && *start != delimiter) ++start;
    char* end;   // where the column's text ends
    char* next;  // the delimiter that ends the column, or line_end
    // Quotes are honored only when the delimiter is ','.
    if (delimiter == ',' && start < line_end && *start == '"') {
      end = UnquoteCSVColumn(start, line_end, &next);
    } else {
      next = std::find(start, line_end, delimiter);
      end = next;
      while (end > start && IsSpace(end[-1]) && end[-1] != delimiter) --end;
    }
    *end = '\0';
    cols->push_back(start);
    if (next == line_end) return;
    // The delimiter byte itself is stepped over; the NUL written for the column lies at or before
    // it.
    start = next + 1;
    if (start == line_end) {
      // A delimiter at the very end leaves one more, empty column.
      cols->push_back(line_end);
      return;
    }
  }
}

void SplitCSVLine(char* line, std::vector<char*>* cols) {
  SplitCSVLineWithDelimiter(line, ',', cols);
}

void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delimiter,
                                         std::vector<std::string>* cols) {
  // The splitter writes NULs into its buffer, so it works on a private copy; the columns are
  // copied into strings before the copy is freed.
  std::unique_ptr<char[]> copy(strndup_with_new(line.c_str(), line.size()));
  std::vector<char*> columns;
  SplitCSVLineWithDelimiter(copy.get(), delimiter, &columns);
  for (const char* column : columns) cols->emplace_back(column);
}

// ---- Splitting with escapes ----

void SplitStringWithEscaping(absl::string_view src, char delim,
                             std::vector<std::string>* result) {
  // `false` drops empty fields; the AllowEmpty forms pass `true` to keep them.
  SplitToVector(src, IsByte{delim}, false, result);
}

void SplitStringWithEscaping(absl::string_view src, const absl::CharSet& delimiters,
                             std::vector<std::string>* result) {
  SplitToVector(src, InSet{delimiters}, false, result);
}

void SplitStringWithEscapingAllowEmpty(absl::string_view src, char delim,
                                       std::vector<std::string>* result) {
  SplitToVector(src, IsByte{delim}, true, result);
}

void SplitStringWithEscapingAllowEmpty(absl::string_view src, const absl::CharSet& delimiters,
                                       std::vector<std::string>* result) {
  SplitToVector(src, InSet{delimiters}, true, result);
}

void SplitStringWithEscapingToSet(absl::string_view src, char delim,
                                  std::set<std::string>* result) {
  SplitToSet(src, IsByte{delim}, result);
}

void SplitStringWithEscapingToSet(absl::string_view src, const absl::CharSet& delimiters,
                                  std::set<std::string>* result) {
  SplitToSet(src, InSet{delimiters}, result);
}

// ---- Key-value lines and dictionaries ----

bool SplitStringIntoKeyValues(const std::string& line, const std::string& key_value_delimiters,
                              const std::string& value_value_delimiters, std::string* key,
                              std::vector<std::string>* values) {
  // Both outputs are cleared first, so a false result leaves at most the key.
  key->clear();
  values->clear();
  // The key ends at the first byte of any key delimiter; "k: a,,b" with ": " and "," gives key "k"
  // and values "a" and "b".
  const size_t key_end = line.find_first_of(key_value_delimiters);
  if (key_end == std::string::npos) {
    VLOG(1) << "cannot parse key from line: " << line;
    return false;
  }
  key->assign(line, 0, key_end);
  // A whole run of key delimiters is skipped, so "k==v" with "=" gives the value "v".
  const size_t value_start = line.find_first_not_of(key_value_delimiters, key_end);
  // A line that ends in key delimiters has a key but no value and returns false, with *key already
  // set.
  if (value_start == std::string::npos) {
    VLOG(1) << "cannot parse value from line: " << line;
    return false;
  }
  const absl::string_view value_text = absl::string_view(line).substr(value_start);
  // With no value delimiters, the whole rest of the line is one value.
  if (value_value_delimiters.empty()) {
    values->emplace_back(value_text);
  } else {
    for (absl::string_view value : absl::StrSplit(
             value_text, absl::ByAnyChar(value_value_delimiters), absl::SkipEmpty())) {
      values->emplace_back(value);
    }
  }
  // Reached when the value text holds only value delimiters, since empty pieces were skipped.
  if (values->empty()) {
    VLOG(1) << "cannot parse value from line: " << line;
    return false;
  }
  return true;
}

bool SplitStringIntoKeyValuePairs(const std::string& line,
                                  const std::string& key_value_delimiters,
                                  const std::string& key_value_pair_delimiters,
                                  std::vector<std::pair<std::string, std::string>>* kv_pairs) {
  kv_pairs->clear();
  std::vector<absl::string_view> pieces;
  if (key_value_pair_delimiters.empty()) {
    // An empty line gives no pieces and so returns true with no pairs.
    if (!line.empty()) pieces.push_back(line);
  } else {
    pieces = absl::StrSplit(line, absl::ByAnyChar(key_value_pair_delimiters), absl::SkipEmpty());
  }
  bool all_read = true;
  std::string key;
  std::vector<std::string> values;
  for (absl::string_view piece : pieces) {
    const bool read =
        SplitStringIntoKeyValues(std::string(piece), key_value_delimiters, "", &key, &values);
    // A pair is pushed even when the piece fails to parse: "a=1;b;c=" with "=" and ";" gives
    // ("a","1"), ("","") and ("c",""), and the call returns false.
    kv_pairs->emplace_back(key, values.empty() ? std::string() : values[0]);
    // True only if every piece parsed.
    all_read = all_read && read;
  }
  return all_read;
}

bool DictionaryParse(absl::string_view text,
                     absl::FunctionRef<void(absl::string_view key, absl::string_view value)>
                         callback) {
  // Null data, as in a default string_view, counts as an empty dictionary. Non-null empty text
  // splits into one empty item with one part, and that fails.
  if (text.data() == nullptr) return true;
  for (absl::string_view item : absl::StrSplit(text, ',')) {
    const std::vector<absl::string_view> parts = absl::StrSplit(item, ':');
    // Each item needs exactly one ':', so "a:b:c" fails; callbacks already made for earlier items
    // stand.
    if (parts.size() != 2) return false;
    callback(parts[0], parts[1]);
  }
  return true;
}

bool DictionaryParse(absl::string_view text,
                     std::vector<std::pair<std::string, std::string>>* items) {
  // Items are appended, never cleared, so a false result still leaves the pairs parsed before the
  // bad item.
  return DictionaryParse(text, [items](absl::string_view key, absl::string_view value) {
    items->emplace_back(std::string(key), std::string(value));
  });
}

// ---- One token at a time ----

std::string SplitOneStringToken(const char** source, const char* delims) {
  if (*source == nullptr) return std::string();
  const char* start = *source;
  // A single delimiter byte uses strchr, and anything else uses strpbrk; with an empty `delims`
  // nothing is found and the whole rest comes back.
  const char* end = delims[0] != '\0' && delims[1] == '\0' ? std::strchr(start, delims[0])
                                                           : std::strpbrk(start, delims);
  if (end == nullptr) {
    *source = nullptr;
    return std::string(start);
  }
  *source = end + 1;
  return std::string(start, end - start);
}

// Same parser and base as SplitOneInt32Token.
bool SplitOneIntToken(const char** source, const char* delims, int32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strto32(0));
}
bool SplitOneInt32Token(const char** source, const char* delims, int32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strto32(0));
}
bool SplitOneUint32Token(const char** source, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtou32(0));
}
// Base 0 lets strtoll pick the base from a "0x" or leading "0" prefix.
bool SplitOneInt64Token(const char** source, const char* delims, int64_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtoll(0));
}
bool SplitOneUint64Token(const char** source, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtoull(0));
}
// strtod's double result is cast to T on the way into *value.
bool SplitOneDoubleToken(const char** source, const char* delims, double* value) {
  return SplitOneNumberToken(source, delims, value,
                             [](const char* s, char** end) { return std::strtod(s, end); });
}
bool SplitOneFloatToken(const char** source, const char* delims, float* value) {
  return SplitOneNumberToken(source, delims, value,
                             [](const char* s, char** end) { return std::strtof(s, end); });
}
bool SplitOneDecimalIntToken(const char** source, const char* delims, int32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strto32(10));
}
bool SplitOneDecimalInt32Token(const char** source, const char* delims, int32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strto32(10));
}
bool SplitOneDecimalUint32Token(const char** source, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtou32(10));
}
bool SplitOneDecimalInt64Token(const char** source, const char* delims, int64_t* value) {
  // In base 10, "0x10" parses as 0 and stops at 'x', which then has to be a delimiter.
  return SplitOneNumberToken(source, delims, value, Strtoll(10));
}
bool SplitOneDecimalUint64Token(const char** source, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtoull(10));
}
bool SplitOneHexUint32Token(const char** source, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtou32(16));
}
bool SplitOneHexUint64Token(const char** source, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(source, delims, value, Strtoull(16));
}

// ---- Other splitters ----

bool SplitRange(absl::string_view text, int* from, int* to) {
  // Only the text before the first whitespace is considered.
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsSpace(text[i])) {
      text = text.substr(0, i);
      break;
    }
  }
  // Only the first '-' splits. "-5" leaves *from alone and sets *to to 5, "3" sets only *from, and
  // "3-" sets *from to 3.
  const size_t dash = text.find('-');
  const absl::string_view before = dash == absl::string_view::npos ? text : text.substr(0, dash);
  const absl::string_view after =
      dash == absl::string_view::npos ? absl::string_view() : text.substr(dash + 1);
  // If the first part fails, the second is not parsed; if the second fails, *from may already have
  // changed.
  return ParseRangePart(before, from) && ParseRangePart(after, to);
}

const char* SplitLeadingDec32Values(const char* next, std::vector<int32_t>* values) {
  while (true) {
    char* end = nullptr;
    // strtol skips leading whitespace itself, so values may be separated by any run of whitespace.
    const long value = std::strtol(next, &end, 10);
    if (end == next) return next;
    // long may be wider than int32, so values outside the int32 range are clamped to its bounds.
    values->push_back(value < INT32_MIN ? INT32_MIN
                                        : value > INT32_MAX ? INT32_MAX
                                                            : static_cast<int32_t>(value));
    next = end;
    // Example: "1 2 x" stores 1 and 2 and returns a pointer to the space before "x", where strtol
    // then reads no digits.
    if (!IsSpace(*next)) return next;
  }
}

const char* SplitLeadingDec64Values(const char* next, std::vector<int64_t>* values) {
  while (true) {
    char* end = nullptr;
    const long long value = std::strtoll(next, &end, 10);
    if (end == next) return next;
    values->push_back(value);
    next = end;
    if (!IsSpace(*next)) return next;
  }
}

void SplitStringToLines(const char* full, int max_len, int num_lines,
                        std::vector<std::string>* result) {
  // A non-positive max_len adds nothing.
  if (max_len <= 0) return;
  const char* rest = full;
  // A num_lines of zero or less places no limit on the number of lines.
  for (int line = 0; num_lines <= 0 || line < num_lines; ++line) {
    const bool last_line = line == num_lines - 1;
    const int cut = ClipStringHelper(rest, max_len, last_line);
    // A result of -1 from the helper sends the rest of the text in whole as the final line.
    if (cut == -1) {
      result->emplace_back(rest);
      return;
    }
    result->emplace_back(rest, cut);
    rest += cut;
    if (last_line) {
      // The last allowed line is marked with "..." only when max_len is above 3.
      if (max_len > 3) result->back().append("...");
      return;
    }
  }
}

// ---- Structured lines ----

char* SplitStructuredLine(char* line, char delimiter, const char* symbol_pairs,
                          std::vector<char*>* cols) {
  // `false` leaves backslashes as ordinary bytes; the WithEscapes forms pass `true`.
  return SplitStructuredLineInPlace(line, delimiter, symbol_pairs, false, cols);
}

char* SplitStructuredLineWithEscapes(char* line, char delimiter, const char* symbol_pairs,
                                     std::vector<char*>* cols) {
  return SplitStructuredLineInPlace(line, delimiter, symbol_pairs, true, cols);
}

bool SplitStructuredLine(absl::string_view line, char delimiter, const char* symbol_pairs,
                         std::vector<absl::string_view>* cols) {
  return SplitStructuredLineToViews(line, delimiter, symbol_pairs, false, cols);
}

bool SplitStructuredLineWithEscapes(absl::string_view line, char delimiter,
                                    const char* symbol_pairs,
                                    std::vector<absl::string_view>* cols) {
  return SplitStructuredLineToViews(line, delimiter, symbol_pairs, true, cols);
}

}  // namespace NUVIOx_strings
