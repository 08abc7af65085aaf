#include "nlp/preproc/internal/preproc_upp2.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/token_spans.h"
#include "nlp/preproc/upp2/token.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace nlp {
namespace {

using universal_preprocessor::UniversalPreprocessor2;

// The Ethiopic section mark, wordspace and paragraph separator, three bytes each, become three
// spaces so that byte positions stay put.
std::string ReplaceEthiopicChars(absl::string_view text) {
  static constexpr absl::string_view kReplaced[] = {"\xE1\x8D\xA0", "\xE1\x8D\xA1",
                                                    "\xE1\x8D\xA8"};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (absl::string_view mark : kReplaced) {
      // substr stops at the text's end, so a partial sequence near the end does not match and is
      // copied byte by byte.
      if (text.substr(i, mark.size()) == mark) {
        out.append("   ");
        i += mark.size();
        replaced = true;
        break;
      }
    }
    // Bytes outside the listed sequences are copied one at a time, so other multibyte characters
    // pass through unchanged.
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

constexpr char PreprocUpp2::kDefaultTodo[];

// The fields are reset first, so a repeated call starts from the defaults. The first bad option
// returns, leaving the options before it applied.
absl::Status PreprocUpp2::Initialize(absl::string_view options) {
  SetMode(PREPROC_TOKENIZE);
  todo_ = kDefaultTodo;
  split_hyphenated_words_ = true;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    if (key == "upp_todo") {
      todo_ = value;
    } else if (key == "split_hyphenated_words") {
      if (!absl::SimpleAtob(value, &split_hyphenated_words_)) {
        return absl::InvalidArgumentError(absl::StrCat("Invalid bool value \"", value, "\""));
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  if (UniversalPreprocessor2::GetSingleton() == nullptr) {
    return absl::InternalError("UniversalPreprocessor2 singleton is null");
  }
  return absl::OkStatus();
}

absl::Status PreprocUpp2::Tokenize(const ExtendedPreprocOptions& options,
                                   const std::vector<TokenizableSegment*>& segments) const {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  for (TokenizableSegment* segment : segments) {
    const Segment& old_segment = *segment->segment();
    // The raw text is used both for cutting the normal spans and as the user input recorded on the
    // new segment.
    const std::string raw = PreprocUtilities::GetRawText(old_segment);
    const int raw_size = static_cast<int>(raw.size());
    Segment new_segment;
    TokenizableSegment view(&new_segment);
    std::vector<universal_preprocessor::Token> tokens;
    for (const Span& span : GetSpans(old_segment)) {
      switch (span.type) {
        case TOKEN_TYPE_NORMAL: {
          // Offsets of special tokens come with the segment: keep the cut inside the text.
          const int begin = std::clamp(span.begin, 0, raw_size);
          const int end = std::clamp(span.end, begin, raw_size);
          upp->Tokenize(options.language, todo_,
                        ReplaceEthiopicChars(absl::string_view(raw).substr(begin, end - begin)),
                        &tokens);
          view.AppendTokens(tokens);
          break;
        }
        case TOKEN_TYPE_CONTEXT: {
          const std::string text = PreprocUtilities::GetSurfaceTextForTokenRange(
              old_segment, span.token_begin, span.token_end);
          upp->Tokenize(options.language, todo_, ReplaceEthiopicChars(text), &tokens);
          for (const universal_preprocessor::Token& token : tokens) {
            // Context tokens carry only their text and are appended at the end of the new segment.
            view.InsertContextToken(view.tokens_size(), token.text());
          }
          break;
        }
        case TOKEN_TYPE_META:
          // Meta tokens are copied by surface from the old segment's token indices.
          for (int i = span.token_begin; i < span.token_end; ++i) {
            view.InsertMetaToken(view.tokens_size(), old_segment.token(i).surface());
          }
          break;
      }
    }
    // A failure here leaves this segment unswapped, while the earlier segments are already
    // rewritten.
    const absl::Status status = view.SetUserInputAnnotation(raw);
    if (!status.ok()) return status;
    segment->Swap(&view);
  }
  // Consistency is checked only after every segment has been swapped. A mismatch is an internal
  // error, not a bad argument.
  for (const TokenizableSegment* segment : segments) {
    if (!PreprocUtilities::IsUserInputConsistent(*segment)) {
      return absl::InternalError("segments are not consistent with UserInput");
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocUpp2);

}  // namespace nlp
