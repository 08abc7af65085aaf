// Building blocks shared by the rule components: compiling expressions, replacing by expression
// and the verbose line a component writes when its quick test passed but no expression matched.
#ifndef NLP_PREPROC_UPP2_RULE_HELPERS_H_
#define NLP_PREPROC_UPP2_RULE_HELPERS_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {
namespace rule_internal {

// `pattern` compiled with RE2's default options; INTERNAL when it does not compile.
absl::StatusOr<std::unique_ptr<RE2>> Compile(absl::string_view pattern);

// Replaces the leftmost match of `re` in `*text` by `rewrite`; true when there was one.
bool ReplaceFirst(const RE2& re, absl::string_view rewrite, std::string* text);
// Replaces every non-overlapping match; true when at least one was replaced.
bool ReplaceAll(const RE2& re, absl::string_view rewrite, std::string* text);

// The option items of `options` (":"-separated key=value); INVALID_ARGUMENT when they do not
// parse.
absl::StatusOr<ComponentUtilities::OptionList> ParseOptions(absl::string_view options);

bool HasAsciiDigit(absl::string_view text);

// A set of byte values with constant-time membership, for the quick tests components make on
// every token before any expression runs.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr explicit ByteSet(absl::string_view bytes) {
    for (char c : bytes) members_[static_cast<unsigned char>(c)] = true;
  }

  bool Contains(char c) const { return members_[static_cast<unsigned char>(c)]; }
  // Whether some byte of `text` is in the set.
  bool ContainsAnyOf(absl::string_view text) const {
    for (char c : text) {
      if (Contains(c)) return true;
    }
    return false;
  }
  // Whether every byte of `text` is in the set (true for an empty text).
  bool ContainsAllOf(absl::string_view text) const {
    for (char c : text) {
      if (!Contains(c)) return false;
    }
    return true;
  }

 private:
  bool members_[256] = {};
};

// Verbose line "No match for <short name>: <text>".
void LogNoMatch(const UniversalPreprocComponent& component, absl::string_view text);

}  // namespace rule_internal
}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_RULE_HELPERS_H_
