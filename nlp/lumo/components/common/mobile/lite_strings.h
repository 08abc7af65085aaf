// String and number helpers of the mobile text-analysis runtime. Character classes are those of
// the "C" locale: bytes from 0x80 up are never spaces.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

// A non-owning view of characters.
using StringPiece = absl::string_view;

// Blank, tab, newline, vertical tab, form feed or carriage return. Any byte value from 128 up,
// and negative values (a signed char above 127), are not spaces.
bool isspace(int c);

// True when `text` is empty or every character is a space; false for null.
bool OnlyWhitespaces(const char* text);

// Reads a 32-bit integer with base prefixes (0x hexadecimal, 0 octal) after optional leading
// spaces and a sign. True when at least one character was read, the value fits in 32 bits and
// only spaces follow; `out` is written only on success. False for null.
bool LiteAtoi(const char* text, int* out);

// Reads a float. `out` receives the conversion in every case but null; true when at least one
// character was read and only spaces follow.
bool LiteAtof(const char* text, float* out);

// Cuts `text` at every `delimiter`: k delimiters give k + 1 pieces (empty ones too), the empty
// text gives none. The pieces point into `text`.
std::vector<StringPiece> LiteStrSplit(StringPiece text, char delimiter);

// Appends each part (strings, views or C strings) to `out` in order.
inline void LiteStrAppend(std::string*) {}
template <typename First, typename... Rest>
void LiteStrAppend(std::string* out, const First& first, const Rest&... rest) {
  out->append(StringPiece(first).data(), StringPiece(first).size());
  LiteStrAppend(out, rest...);
}

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_
