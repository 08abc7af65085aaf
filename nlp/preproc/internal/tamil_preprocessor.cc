/*
 * Normalises Tamil joins: a word loses its ending when the next word starts with the paired
 * beginning, using ending:beginning pairs parsed once from kTamilDropJoinSuffixes. The words are
 * views into the input, and the edits go to a separate copy, so each test reads the original
 * words. The result is joined with single spaces.
 */
#include "nlp/preproc/internal/tamil_preprocessor.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"

namespace nlp {

const char kTamilDropJoinSuffixes[] =
    "\u0B95\u0BCD:\u0B95,\u0B9A\u0BCD:\u0B9A,\u0BA4\u0BCD:\u0BA4,\u0BAA\u0BCD:\u0BAA";

namespace {

using EndingAndBeginning = std::pair<std::string, std::string>;

const std::vector<EndingAndBeginning>& DropJoinPairs() {
  // Built on the first call and never freed, so the returned reference stays valid for every later
  // caller.
  static const auto* const pairs = [] {
    auto* result = new std::vector<EndingAndBeginning>;
    for (absl::string_view item : absl::StrSplit(kTamilDropJoinSuffixes, ',', absl::SkipEmpty())) {
      std::vector<std::string> parts = absl::StrSplit(item, ':');
      // Each comma-separated item must have exactly one colon; a malformed constant stops the
      // process.
      CHECK(2 == parts.size()) << "Malformed Tamil join pair '" << item << "'";
      result->emplace_back(std::move(parts[0]), std::move(parts[1]));
    }
    return result;
  }();
  return *pairs;
}

}  // namespace

bool TamilPreProcessor::ApplyTamilNormalization(const std::string& input, std::string* output) {
  output->clear();
  const std::vector<absl::string_view> words = absl::StrSplit(input, ' ', absl::SkipEmpty());
  // The edits go to this copy, so `words[i + 1]` is still the unshortened next word when it is
  // tested.
  std::vector<absl::string_view> result = words;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (const auto& [ending, beginning] : DropJoinPairs()) {
      // The next word is compared as it stood in the input, before its own ending was cut.
      if (absl::EndsWith(words[i], ending) && absl::StartsWith(words[i + 1], beginning)) {
        result[i].remove_suffix(ending.size());
        VLOG(2) << "Stripping ending: " << ending;
        VLOG(2) << "Final string: " << result[i];
        // Only the first matching pair cuts a word, so one ending is removed at most.
        break;
      }
    }
  }
  *output = absl::StrJoin(result, " ");
  return true;
}

}  // namespace nlp
