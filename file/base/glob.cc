#include "file/base/glob.h"

namespace util {

std::string GlobEscape(absl::string_view s) {
  std::string escaped;
  escaped.reserve(s.size());
  for (char c : s) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace util
