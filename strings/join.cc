/*
 * Builds one CSV line from columns. JoinCSVLineWithDelimiter asks NeedsQuoting about each column
 * and either appends it as it is or passes it to AppendQuoted, which escapes it through
 * EscapeStrForCSV into a temporary buffer framed by double quotes. Both JoinCSVLine overloads fix
 * the delimiter to ','.
 */
#include "strings/join.h"

#include <cstddef>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "platform/string_helpers.h"

namespace NUVIOx_strings {
namespace {

bool NeedsQuoting(const std::string& col, char delimiter) {
  // Empty columns stay unquoted, so "" between delimiters writes nothing.
  if (col.empty()) return false;
  // " a" and "tail\t" are quoted; "x y" is not, since its whitespace is only inside.
  return col.find(delimiter) != std::string::npos || col.find('"') != std::string::npos ||
         absl::ascii_isspace(static_cast<unsigned char>(col.front())) ||
         absl::ascii_isspace(static_cast<unsigned char>(col.back()));
}

// Appends `col` in double quotes with its inner double quotes doubled.
void AppendQuoted(const std::string& col, std::string* output) {
  // One byte for the opening quote, 2n + 1 for the escaped text and its NUL, one for the
  // closing quote.
  const size_t size = 2 * col.size() + 3;
  std::unique_ptr<char[]> buffer(new char[size]);
  buffer[0] = '"';
  // Escaped text goes after the opening quote with room for 2n + 1 bytes; the return is used as
  // the escaped length, and a negative one is fatal.
  const long escaped_size =
      EscapeStrForCSV(col.c_str(), buffer.get() + 1, static_cast<long>(2 * col.size() + 1));
  CHECK(escaped_size >= 0) << "Buffer somehow wasn't large enough.";
  CHECK(static_cast<ptrdiff_t>(size) >= escaped_size + 3)
      << "Buffer should have one space at the beginning for a "
      << "double-quote, one at the end for a double-quote, and "
      << "one at the end for a closing '\\0'";
  // For col a" the escaped text a"" has length 3, so the buffer holds "a""" and five bytes are
  // appended, without the NUL.
  buffer[escaped_size + 1] = '"';
  buffer[escaped_size + 2] = '\0';
  output->append(buffer.get(), escaped_size + 2);
}

}  // namespace

void JoinCSVLineWithDelimiter(absl::Span<const std::string> cols, char delimiter,
                              std::string* output) {
  CHECK(output);
  // Output must be empty on entry; otherwise the CHECK is fatal.
  CHECK(output->empty());
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) output->push_back(delimiter);
    if (NeedsQuoting(cols[i], delimiter)) {
      AppendQuoted(cols[i], output);
    } else {
      output->append(cols[i]);
    }
  }
}

void JoinCSVLine(const std::vector<std::string>& cols, std::string* output) {
  JoinCSVLineWithDelimiter(cols, ',', output);
}

std::string JoinCSVLine(const std::vector<std::string>& cols) {
  std::string output;
  JoinCSVLine(cols, &output);
  return output;
}

}  // namespace NUVIOx_strings
