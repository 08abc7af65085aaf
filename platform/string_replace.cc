/*
 * Copies text into a new string, putting new_sub in place of each match, with each search starting
 * at the end of the previous match.
 */
#include "platform/string_replace.h"

std::string NUVIOx_StringReplace(absl::string_view text, absl::string_view old_sub,
                                 absl::string_view new_sub, bool replace_all) {
  if (old_sub.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position <= text.size()) {
    const size_t found = text.find(old_sub, position);
    if (found == absl::string_view::npos) break;
    result.append(text.data() + position, found - position);
    result.append(new_sub.data(), new_sub.size());
    // Resuming after the match keeps replaced text from being rescanned: "xax" with "a" to "aa"
    // gives "xaax".
    position = found + old_sub.size();
    if (!replace_all) break;
  }
  result.append(text.data() + position, text.size() - position);
  return result;
}
