// Order-preserving numeric keys: fixed-width big-endian byte strings whose byte-wise (memcmp)
// order is the numeric order, so that numbers can be sort keys in byte-ordered stores. The
// "reverse" forms sort in descending order.
//
//   Int32ToOrderedString(-1) == "\x7F\xFF\xFF\xFF"
//   DoubleToKey(-0.0) == DoubleToKey(0.0)
//
// Integer keys are 4 or 8 bytes; decoding a key of another length stops the process (the caller
// knows its key sizes). `KeyToDouble` and `KeyToFloat` read a short key as if it were padded with
// zero bytes, never past its end.
#ifndef STRINGS_SERIALIZE_H_
#define STRINGS_SERIALIZE_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

void OrderedStringFromInt32(int32_t value, std::string* key);
std::string Int32ToOrderedString(int32_t value);
int32_t OrderedStringToInt32(absl::string_view key);

void OrderedStringFromInt64(int64_t value, std::string* key);
std::string Int64ToOrderedString(int64_t value);
int64_t OrderedStringToInt64(absl::string_view key);

void ReverseOrderedStringFromInt32(int32_t value, std::string* key);
std::string Int32ToReverseOrderedString(int32_t value);
int32_t ReverseOrderedStringToInt32(absl::string_view key);

void ReverseOrderedStringFromInt64(int64_t value, std::string* key);
std::string Int64ToReverseOrderedString(int64_t value);
int64_t ReverseOrderedStringToInt64(absl::string_view key);

// Doubles and floats: −0.0 and +0.0 share a key, which decodes to +0.0.
void KeyFromDouble(double value, std::string* key);
std::string DoubleToKey(double value);
double KeyToDouble(absl::string_view key);

void KeyFromFloat(float value, std::string* key);
std::string FloatToKey(float value);
float KeyToFloat(absl::string_view key);

}  // namespace NUVIOx_strings

#endif  // STRINGS_SERIALIZE_H_
