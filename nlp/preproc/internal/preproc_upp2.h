// The preprocessing component "PreprocUpp2": re-tokenises a segment's text with the UPP2 core in
// the tokenize stage while keeping the context and meta tokens already in it. The segment is cut
// into spans (token_spans.h); text spans are tokenised from the raw text, context tokens are
// tokenised again and stay context tokens, meta tokens are carried over unchanged. No
// normalisation follows.
//
//   PreprocUpp2/upp:upp_todo=left:right:num
//
// Options: "upp_todo" (the core's todo; by default kDefaultTodo) and "split_hyphenated_words"
// (a boolean that is stored and has no further effect). U+1360, U+1361 and U+1368 become three
// spaces before the core sees the text, so "a፡b" gives "a" and "b".
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocUpp2 : public PreprocComponent {
 public:
  // Its last item names no rule component; the core logs that at ERROR and skips it.
  static constexpr char kDefaultTodo[] =
      "tags:left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:ampersand:"
      "symbolsep:symbolmisc:symbolcons:dates:segment";

  PreprocUpp2() = default;
  ~PreprocUpp2() override = default;

  // INVALID_ARGUMENT for an unknown option or a bad boolean; INTERNAL when the core is missing.
  absl::Status Initialize(absl::string_view options) override;

  // INTERNAL "segments are not consistent with UserInput" when the rebuilt segments' tokens do
  // not cover increasing ranges of their text.
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;

  const std::string& todo() const { return todo_; }
  bool split_hyphenated_words() const { return split_hyphenated_words_; }

 private:
  std::string todo_ = kDefaultTodo;
  bool split_hyphenated_words_ = true;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_
