// printf-style formatting and concatenation for the port layer.
//
//   std::string text = StringPrintf("%d items", n);
//   StringAppendF(&text, " in %s", name);
#ifndef QUARNIX_PORT_STRINGPRINTF_H_
#define QUARNIX_PORT_STRINGPRINTF_H_

#include <cstdarg>
#include <sstream>
#include <string>

namespace platforms {
namespace quarnix {

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StringAppendF(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends the formatted text; a formatting error appends nothing.
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

// Concatenates the pieces as a string stream writes them (numbers in decimal).
template <typename... Pieces>
std::string StrCat(const Pieces&... pieces) {
  std::ostringstream stream;
  (stream << ... << pieces);
  return stream.str();
}

}  // namespace quarnix
}  // namespace platforms

#endif  // QUARNIX_PORT_STRINGPRINTF_H_
