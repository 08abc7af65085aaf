#include "strings/faststringmatcher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "absl/log/check.h"

namespace NUVIOx_strings {

FastStringMatcher::FastStringMatcher(absl::string_view pattern) : pattern_(pattern) {
  CHECK(pattern_.length() >= 1u);
  const size_t m = pattern_.size();
  // Shifts are capped at 255 to fit a byte; a shorter shift never skips a match.
  std::fill(std::begin(skip_), std::end(skip_), static_cast<uint8_t>(std::min<size_t>(m + 1, 255)));
  for (size_t i = 0; i < m; ++i) {
    skip_[static_cast<unsigned char>(pattern_[i])] =
        static_cast<uint8_t>(std::min<size_t>(m - i, 255));
  }
}

std::vector<const char*> FastStringMatcher::MatchAll(absl::string_view text) const {
  std::vector<const char*> matches;
  const size_t m = pattern_.size();
  if (text.size() < m) return matches;
  const char* const pattern = pattern_.data();
  const char* window = text.data();
  const char* const last = text.data() + (text.size() - m);
  while (true) {
    if (window[0] == pattern[0] && (m == 1 || window[1] == pattern[1]) &&
        (m <= 2 || std::memcmp(window + 2, pattern + 2, m - 2) == 0)) {
      matches.push_back(window);
      if (window == last) break;
      ++window;
      continue;
    }
    if (window == last) break;
    // window < last, so the byte just after the window lies inside the text.
    const size_t shift = skip_[static_cast<unsigned char>(window[m])];
    if (static_cast<size_t>(last - window) < shift) break;
    window += shift;
  }
  return matches;
}

}  // namespace NUVIOx_strings
