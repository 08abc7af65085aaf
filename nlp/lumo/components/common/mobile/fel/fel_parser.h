// Parser of the feature extraction language (FEL), the text in which model descriptions
// name their input features:
//
//   input.token.word(min-freq=5) input(-1).tag:prev_tag offset(1) { word char-bigram }
//
// A feature is a type name, an optional parameter list "(argument, name=value, ...)", an optional
// ":" and user name (a name or a quoted string), then optionally a block "{ features }" or a
// dot-continuation ".feature". "#" starts a comment that runs to the end of the line.
//
// Errors: the first error is logged at ERROR through the lite logging as "Error in feature
// model, line L, position P: <text>" with the line read so far and " <--HERE", and Parse returns
// false; the descriptors added before it stay in the result. The parser never reads outside its
// text, refuses nesting deeper than kMaxNestingDepth and never throws. Not thread-safe; use one
// parser per thread.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/feature_descriptors.h"

namespace nlp_lumo {
namespace mobile {

class FELParser {
 public:
  // Blocks and dot-continuations may nest this deep; deeper texts fail with "Feature
  // nesting too deep" instead of exhausting the stack.
  static constexpr int kMaxNestingDepth = 256;

  FELParser() = default;
  FELParser(const FELParser&) = delete;
  FELParser& operator=(const FELParser&) = delete;

  // Parses `text` and appends its top-level features to `result`. False after the first error.
  bool Parse(absl::string_view text, FeatureExtractorDescriptor* result);

 private:
  // Item kinds besides single characters, which are their own (unsigned) byte value.
  enum ItemType { END = -1, NAME = -2, NUMBER = -3, STRING = -4 };

  // Reads the next item into item_*. False after an error.
  bool Next();
  bool ParseFeature(FeatureFunctionDescriptor* result, int depth, bool top_level);
  bool ParseParameter(FeatureFunctionDescriptor* result);

  // Logs the error report and returns false.
  bool Error(absl::string_view error);

  // The character at the read position; outside the text it logs "Unsafe char read" and gives 0.
  char CurrentChar();
  // Moves past the current character, counting lines.
  void Advance();
  bool AtEnd() const { return position_ >= text_.size(); }

  std::string text_;
  size_t position_ = 0;
  int line_number_ = 1;
  size_t line_start_ = 0;
  int item_type_ = END;
  std::string item_text_;
  size_t item_start_ = 0;
  int item_line_number_ = 1;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_
