// PreprocAddPeriod: gives a short sentence whose last word does not end in punctuation an
// artificial full stop, and marks the segment (HAS_PERIOD_TRICK) so that later stages know the
// stop was added. The stop is chosen by the call's language code: "।" for Hindi, "。" for
// Chinese and Japanese, "." for every code without an entry of its own.
//
//   "PreprocAddPeriod/add_period30:max_sent_len=30:use_wpm_tokens=true:mode=annotate"
//
// In tokenize mode the stop becomes a token of its own right after the last word; in annotate
// mode it is attached to the right of the last word's surface and the tokens stay as they are.
// A segment counts as short when it has fewer than max_sent_len tokens (tokenize mode) or words
// in its surfaces (annotate mode).
//
// Options (":"-separated): max_sent_len=<int> (5), ignore_punct_sequences=<bool> (a final run of
// punctuation such as "..." does not count as a sentence end), use_wpm_tokens=<bool> (the stop
// is written "▁" + stop), skip_for_multi_segments=<bool>, skip_in_training=<bool> (older name
// skip_operation), mode=annotate|tokenize in any letter case.
//
// Errors: Initialize returns INVALID_ARGUMENT for an unknown option or a malformed value.
// Tokenize and Annotate do not fail.
//
// Thread-safety: configured once by Initialize, then read-only; the stage operations may run on
// several threads at once (the counters have their own lock).
#ifndef NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_
#define NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

namespace nlp {

class PreprocAddPeriod : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

  // Whether the token's text ends in a punctuation character (general category P), trailing
  // white space ignored; a text of white space only counts as ending in punctuation. With
  // ignore_punct_sequences a final run of two punctuation characters does not count.
  bool EndsWithPunctuation(const Token& token) const;

 private:
  // Whether the gates of both stages let this call through.
  bool ShouldRun(const ExtendedPreprocOptions& options, size_t num_segments) const;
  // The index of the last token that is not "</s>", a meta token or blank; -1 when none.
  static int FindLastRealToken(const Segment& segment);
  // The number of tokens (tokenize mode) or surface words (annotate mode).
  int SentenceLength(const Segment& segment) const;
  // The index of the token to attach a stop to, or -1 when the segment gets none.
  int FindPeriodPosition(const Segment& segment) const;
  std::string PeriodText(absl::string_view language_code) const;

  absl::flat_hash_map<std::string, std::string> periods_;
  int max_sent_len_ = 5;
  bool ignore_punct_sequences_ = false;
  bool use_wpm_tokens_ = false;
  bool skip_for_multi_segments_ = false;
  bool skip_in_training_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_ADD_PERIOD_H_
