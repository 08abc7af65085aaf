// Writing CSV lines: the counterpart of SplitCSVLine in strings/split.h.
#ifndef STRINGS_JOIN_H_
#define STRINGS_JOIN_H_

#include <string>
#include <vector>

#include "absl/types/span.h"

namespace NUVIOx_strings {

// Joins `cols` with `delimiter` into the empty `*output` (fatal checks: not null, empty). A
// column that contains the delimiter or a double quote, or begins or ends with whitespace, is
// written in double quotes with each inner double quote doubled; other columns, and every
// empty column, are written as they are. SplitCSVLine reads the line back into the same columns
// (for the ',' delimiter, and for columns without NUL bytes).
void JoinCSVLineWithDelimiter(absl::Span<const std::string> cols, char delimiter,
                              std::string* output);

// JoinCSVLineWithDelimiter with ','.
void JoinCSVLine(const std::vector<std::string>& cols, std::string* output);

// Returns the ','-joined line.
std::string JoinCSVLine(const std::vector<std::string>& cols);

}  // namespace NUVIOx_strings

#endif  // STRINGS_JOIN_H_
