/*
 * Builds FallbackToPB from serialized FallbackToPBRules and decides whether a sentence matches a
 * rule. A sentence matches if it has few enough words, equals an exact pattern after
 * normalization, or contains a substring pattern after normalization. Create sorts each rule into
 * a word limit, the exact list or the substring list, dropping invalid rules with a warning. Match
 * then reads only those three members.
 */
#include "translating/offline/rapid_response/fallback_to_pb.h"

#include <algorithm>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace translating {
namespace offline {

absl::StatusOr<std::unique_ptr<FallbackToPB>> FallbackToPB::Create(
    absl::string_view serialized_rules) {
  FallbackToPBRules rules;
  if (!rules.ParseFromArray(serialized_rules.data(), static_cast<int>(serialized_rules.size()))) {
    return absl::InvalidArgumentError("Cannot parse the fallback rules (FallbackToPBRules).");
  }
  std::unique_ptr<FallbackToPB> result(new FallbackToPB());
  for (const FallbackToPBRule& rule : rules.rules()) {
    switch (rule.sub_rule_case()) {
      case FallbackToPBRule::kSubStrMatch: {
        const std::string& pattern = rule.sub_str_match().source_pattern();
        // An empty pattern is dropped because StrContains with an empty needle would match every
        // sentence.
        if (pattern.empty()) {
          LOG(WARNING) << "Fallback rule dropped: empty source_pattern (!pattern.empty())";
          break;
        }
        (rule.sub_str_match().exact_match() ? result->exact_patterns_
                                            : result->substring_patterns_)
            .push_back(pattern);
        break;
      }
      case FallbackToPBRule::kMaxSrcWords:
        if (rule.max_src_words() <= 0) {
          LOG(WARNING) << "Fallback rule dropped: max_src_words " << rule.max_src_words()
                       << " (rule.max_src_words() > 0)";
          break;
        }
        // When several word limits are given, the largest is kept.
        result->max_src_words_ = std::max(result->max_src_words_, rule.max_src_words());
        break;
      case FallbackToPBRule::SUB_RULE_NOT_SET:
        LOG(WARNING) << "Rule not set.";
        break;
    }
  }
  return result;
}

bool FallbackToPB::Match(absl::string_view sentence) const {
  // With no usable rules, nothing matches.
  if (max_src_words_ == 0 && exact_patterns_.empty() && substring_patterns_.empty()) return false;
  if (max_src_words_ >= 1) {
    int words = 0;
    // Only non-empty pieces between ' ' characters count as words, and counting stops once the
    // limit is passed. With a limit of 3, "a  b c" counts 3 and matches, while "a b c d" stops at
    // 4 and does not.
    for (absl::string_view piece : absl::StrSplit(sentence, ' ', absl::SkipEmpty())) {
      (void)piece;
      if (++words > max_src_words_) break;
    }
    // A sentence within the limit matches without any pattern check, and an empty sentence counts
    // as 0 words.
    if (words <= max_src_words_) return true;
  }
  if (exact_patterns_.empty() && substring_patterns_.empty()) return false;
  // The patterns are compared with the normalized sentence, not the raw one; the patterns
  // themselves are used as stored.
  const std::string normalized = nlp::NormalizeUTF8::NormalizeForMatch(sentence);
  for (const std::string& pattern : exact_patterns_) {
    // Exact patterns are tried before substring patterns, and the first hit in either list returns
    // true.
    if (normalized == pattern) return true;
  }
  for (const std::string& pattern : substring_patterns_) {
    if (absl::StrContains(normalized, pattern)) return true;
  }
  return false;
}

}  // namespace offline
}  // namespace translating
