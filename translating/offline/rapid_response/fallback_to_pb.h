// Fallback rules: which sentences go to the phrase-based decoder instead of the neural
// translator. A sentence falls back when it has at most the largest word limit of the length
// rules, equals an exact pattern, or contains a substring pattern; patterns are compared with the
// sentence normalised for matching, words are counted in the sentence itself.
//
//   ASSIGN_OR_RETURN(auto fallback, FallbackToPB::Create(file_bytes));
//   if (fallback->Match(sentence)) ...
//
// Rule files come with downloaded packages: bytes that do not parse fail creation with
// INVALID_ARGUMENT; a rule with nothing set ("Rule not set."), an empty pattern or a word limit
// below 1 is dropped with a warning and the others load. Immutable after creation.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {

class FallbackToPB {
 public:
  // The rules of a serialized FallbackToPBRules message.
  static absl::StatusOr<std::unique_ptr<FallbackToPB>> Create(absl::string_view serialized_rules);

  FallbackToPB(const FallbackToPB&) = delete;
  FallbackToPB& operator=(const FallbackToPB&) = delete;

  // Whether `sentence` goes to the phrase-based decoder.
  bool Match(absl::string_view sentence) const;

 private:
  FallbackToPB() = default;

  std::vector<std::string> exact_patterns_;
  std::vector<std::string> substring_patterns_;
  int max_src_words_ = 0;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_FALLBACK_TO_PB_H_
