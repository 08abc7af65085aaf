// `NUVIOx_strings::FastStringMatcher`: finds every occurrence of one pattern in a text.
//
// The pattern is preprocessed once into a 256-entry skip table (the quick-search variant of
// Boyer-Moore-Horspool: the shift comes from the byte just after the current window), so a
// matcher is worth building when one pattern is searched in many texts. Overlapping occurrences
// are all reported. A built matcher is immutable and may be shared between threads.

#ifndef STRINGS_FASTSTRINGMATCHER_H_
#define STRINGS_FASTSTRINGMATCHER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

class FastStringMatcher {
 public:
  // `pattern` must not be empty (a fatal check).
  explicit FastStringMatcher(absl::string_view pattern);

  // The start of every occurrence of the pattern in `text`, in increasing order; the pointers
  // point into `text`.
  std::vector<const char*> MatchAll(absl::string_view text) const;

 private:
  std::string pattern_;
  uint8_t skip_[256];
};

}  // namespace NUVIOx_strings

#endif  // STRINGS_FASTSTRINGMATCHER_H_
