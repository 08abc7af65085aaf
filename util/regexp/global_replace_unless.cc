/*
 * Builds the result in a fresh string, scanning left to right for non-overlapping matches and
 * copying the gaps unchanged. Matches the exception accepts at their start are copied unchanged
 * too. The text is replaced only after the whole scan succeeds, so every refusal returns 0 with
 * the text as it was.
 */
#include "util/regexp/global_replace_unless.h"

#include "absl/log/log.h"

namespace re2 {
namespace {
constexpr int kMaxSubmatch = 16;
}  // namespace

int GlobalReplaceUnless(std::string* text, const RE2& pattern, const RE2& unless,
                        const StringPiece& rewrite) {
  const int groups = RE2::MaxSubmatch(rewrite);
  // The cap keeps groups + 1 within the 17-entry submatches array, and a rewrite naming a group
  // the pattern lacks is refused here too.
  if (groups > kMaxSubmatch || groups > pattern.NumberOfCapturingGroups()) return 0;
  StringPiece submatches[kMaxSubmatch + 1];
  const StringPiece input(*text);
  std::string result;
  size_t position = 0;
  int count = 0;
  while (position <= input.size() &&
         pattern.Match(input, position, input.size(), RE2::UNANCHORED, submatches, groups + 1)) {
    const StringPiece match = submatches[0];
    if (match.empty()) {
      LOG(ERROR) << "Zero length match is disallowed";
      return 0;
    }
    const size_t start = static_cast<size_t>(match.data() - input.data());
    result.append(input.data() + position, start - position);
    if (unless.Match(match, 0, match.size(), RE2::ANCHOR_START, nullptr, 0)) {
      result.append(match.data(), match.size());
    } else {
      if (!pattern.Rewrite(&result, rewrite, submatches, groups + 1)) return 0;
      ++count;
    }
    // Matches are never empty here, so the position moves strictly forward, and resuming at the
    // match end keeps matches from overlapping.
    position = start + match.size();
  }
  result.append(input.data() + position, input.size() - position);
  *text = std::move(result);
  return count;
}

}  // namespace re2
