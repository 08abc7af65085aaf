// Test helper: the HTML standard's named references as the generator wrote them to
// testdata/named_references.txt (name with or without ';', then the code points of its text).
#ifndef WEBUTIL_HTML_NAMED_REFERENCES_FOR_TEST_H_
#define WEBUTIL_HTML_NAMED_REFERENCES_FOR_TEST_H_

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "util/utf8/internal/rune.h"

namespace webutil {
namespace html {

// Name (as in the file) to its replacement text in UTF-8; empty when the file cannot be read.
inline std::map<std::string, std::string> NamedReferencesForTest() {
  const char* root = std::getenv("TEST_SRCDIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") +
                   "/webutil/html/testdata/named_references.txt");
  std::map<std::string, std::string> references;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::pair<std::string, std::string> fields = absl::StrSplit(line, '\t');
    std::string text;
    for (absl::string_view hex : absl::StrSplit(fields.second, ' ')) {
      uint32_t code_point = 0;
      if (!absl::SimpleHexAtoi(hex, &code_point)) return {};
      char utf8[UTFmax];
      const Rune rune = static_cast<Rune>(code_point);
      text.append(utf8, runetochar(utf8, &rune));
    }
    references[fields.first] = text;
  }
  return references;
}

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_NAMED_REFERENCES_FOR_TEST_H_
