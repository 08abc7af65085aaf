// Fuzz target: CSV, key-value, dictionary, token, range and structured-line splitting. Columns
// made in place lie inside the line; fields split with escapes rejoin, escaped again, to the text;
// a dictionary that parses rebuilds from its items; a structured line that splits is cut only at
// delimiters outside its pairs and gives back the text when rejoined.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/charset.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "strings/escaping.h"
#include "strings/split.h"

namespace s = NUVIOx_strings;

namespace {

// A NUL-terminated copy of `text` in a block of exactly its size.
std::unique_ptr<char[]> CString(absl::string_view text) {
  // One byte more than the text holds the terminating NUL. The in-place splitters write NULs into
  // the block, so each in-place call below gets its own fresh copy.
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no first byte to take the delimiter from.
  if (size == 0) return 0;
  // The first byte picks the delimiter; the rest is the line.
  const char delimiter = static_cast<char>(data[0]);
  const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The in-place and C-string functions stop at the first NUL, so every bounds check below uses
  // this length rather than line.size().
  const size_t line_length = std::strlen(line.c_str());

  // The ',' pass covers quote handling, and the fuzzed delimiter treats quotes as ordinary bytes.
  // A NUL delimiter is skipped because it would equal the terminator.
  for (char csv_delimiter : {',', delimiter}) {
    if (csv_delimiter == '\0') continue;
    std::unique_ptr<char[]> buffer = CString(line);
    std::vector<char*> cols;
    s::SplitCSVLineWithDelimiter(buffer.get(), csv_delimiter, &cols);
    for (char* col : cols) {
      // The upper bound is inclusive because a final empty column, as in "a,", points at the
      // terminating NUL.
      CHECK(col >= buffer.get() && col <= buffer.get() + line_length);
      CHECK_LE(col + std::strlen(col), buffer.get() + line_length);
    }
    std::vector<std::string> strings;
    s::SplitCSVLineWithDelimiterForStrings(line, csv_delimiter, &strings);
    // The string form copies the text only up to its first NUL, so it must find as many columns as
    // the in-place form.
    CHECK_EQ(strings.size(), cols.size());
  }

  // A backslash delimiter is a fatal precondition of the escaping splitters, so that case is
  // skipped.
  if (delimiter != '\\') {
    std::vector<std::string> fields;
    s::SplitStringWithEscapingAllowEmpty(line, delimiter, &fields);
    // The AllowEmpty form gives n + 1 fields for n delimiters, so even an empty line yields one
    // empty field.
    CHECK(!fields.empty());
    // Backslashes are escaped too, so that a field ending in one does not escape the delimiter.
    const std::string special_bytes{delimiter, '\\'};
    const absl::CharSet special(special_bytes);
    std::vector<std::string> escaped;
    for (const std::string& field : fields) {
      std::string one;
      s::BackslashEscape(field, special, &one);
      escaped.push_back(one);
    }
    std::vector<std::string> again;
    s::SplitStringWithEscapingAllowEmpty(absl::StrJoin(escaped, std::string(1, delimiter)),
                                         delimiter, &again);
    // Escaping each field and joining with the delimiter must split back into exactly the same
    // fields, empty ones included.
    CHECK(again == fields) << "escaped fields do not split back";
    std::vector<std::string> non_empty;
    s::SplitStringWithEscaping(line, delimiter, &non_empty);
    std::set<std::string> set;
    s::SplitStringWithEscapingToSet(line, delimiter, &set);
    // The set form drops duplicates that the list form keeps, so it can never hold more.
    CHECK_LE(set.size(), non_empty.size());
  }

  std::string key;
  std::vector<std::string> values;
  // The key-value results are not checked here; these calls only have to finish on any input.
  s::SplitStringIntoKeyValues(line, "=: ", ", ", &key, &values);
  std::vector<std::pair<std::string, std::string>> pairs;
  s::SplitStringIntoKeyValuePairs(line, "=", std::string(1, delimiter), &pairs);
  std::vector<std::pair<std::string, std::string>> items;
  // Items hold keys and values without their ':' and ',' separators, so putting those back must
  // reproduce a line that parsed.
  if (s::DictionaryParse(line, &items) && !line.empty()) {
    std::vector<std::string> rebuilt;
    for (const auto& [k, v] : items) rebuilt.push_back(k + ":" + v);
    CHECK(absl::StrJoin(rebuilt, ",") == line) << "a dictionary does not rebuild";
  }

  const char* cursor = line.c_str();
  // The cap of 64 tokens bounds the work per input. The check below ensures each call moves the
  // cursor forward, or ends the walk with null.
  for (int i = 0; cursor != nullptr && i < 64; ++i) {
    const char* before = cursor;
    s::SplitOneStringToken(&cursor, ",; ");
    CHECK(cursor == nullptr || (cursor > before && cursor <= line.c_str() + line_length));
  }
  cursor = line.c_str();
  int32_t i32;
  uint64_t u64;
  double d;
  for (int i = 0; cursor != nullptr && i < 64; ++i) {
    const char* before = cursor;
    // Three readers with different bases take turns on one cursor, so each starts wherever the
    // previous one stopped.
    const bool ok = (i % 3 == 0)   ? s::SplitOneIntToken(&cursor, ", ", &i32)
                    : (i % 3 == 1) ? s::SplitOneHexUint64Token(&cursor, ", ", &u64)
                                   : s::SplitOneDoubleToken(&cursor, ", ", &d);
    // A failed read may leave the cursor where it was, so the walk stops instead of retrying the
    // same spot.
    if (!ok) break;
    CHECK(cursor == nullptr || (cursor > before && cursor <= line.c_str() + line_length));
  }
  int from = 0, to = 0;
  s::SplitRange(line, &from, &to);
  std::vector<int32_t> numbers;
  const char* stop = s::SplitLeadingDec32Values(line.c_str(), &numbers);
  // Wherever reading of the leading numbers stops, it must be inside the text or at its
  // terminator.
  CHECK(stop >= line.c_str() && stop <= line.c_str() + line_length);
  std::vector<int64_t> numbers64;
  s::SplitLeadingDec64Values(line.c_str(), &numbers64);
  std::vector<std::string> wrapped;
  // The width and line count come from the delimiter byte. Where char is signed, bytes at or above
  // 0x80 make these zero or negative, which exercises the do-nothing and unlimited-lines paths.
  s::SplitStringToLines(line.c_str(), 1 + delimiter % 16, 1 + delimiter % 5, &wrapped);

  // The view ends at the first NUL, so the view and in-place forms see the same bytes.
  const absl::string_view c_line(line.c_str(), line_length);
  for (bool escapes : {false, true}) {
    std::vector<absl::string_view> cols;
    const bool ok = escapes ? s::SplitStructuredLineWithEscapes(c_line, ',', "{}[]()\"", &cols)
                            : s::SplitStructuredLine(c_line, ',', "{}[]()\"", &cols);
    // Only delimiter bytes are cut, so rejoining the columns with ',' must give back the text.
    if (ok) CHECK(absl::StrJoin(cols, ",") == c_line) << "structured columns do not rejoin";
    std::unique_ptr<char[]> buffer = CString(line);
    std::vector<char*> in_place;
    char* error = escapes ? s::SplitStructuredLineWithEscapes(buffer.get(), ',', "{}[]()\"",
                                                              &in_place)
                          : s::SplitStructuredLine(buffer.get(), ',', "{}[]()\"", &in_place);
    // An error points at an unexpected closing byte or at the terminating NUL for a pair left
    // open, so it always lies within the line.
    CHECK(error == nullptr || (error >= buffer.get() && error <= buffer.get() + line_length));
    // On error `cols` is left unchanged, and it started empty here.
    if (error != nullptr) CHECK(in_place.empty());
  }
  return 0;
}
