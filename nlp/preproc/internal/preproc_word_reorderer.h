// PreprocWordReorderer: puts a segment's source words into the order of the target language
// without changing its tokens. It runs a word-reordering model over each segment and records, for
// every token, the position the token takes in the reordered sentence as a REORDERING token
// annotation (one label whose int_value is the position); the preprocessing utilities and the
// phrase decoder's word views read them.
//
//   "PreprocWordReorderer/reorder_mobile_sort_esen:spec=\"MobileSortReordering/"
//   "reorder_mobile_sort_esen:model_data_address=7f..:model_data_size=4096\""
//   ":use_singleton_factory=false,"
//
// Options (":"-separated, values may be double-quoted): spec (the word-reordering spec),
// use_singleton_factory (default true: the process-wide factory, whose models live for the
// process; false: a factory of the component's own, deleted with it), nbest (ignored).
//
// Errors: `Initialize` answers INVALID_ARGUMENT for an unknown option ("Unknown option \"foo\""),
// a boolean that does not read, and a model the factory cannot create; the component then has no
// model and annotates nothing. `Annotate` always answers OK; a segment of blank text is skipped.
//
// Thread-safety: `Annotate` is const and may run concurrently; `Initialize` must not overlap it.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_WORD_REORDERER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_WORD_REORDERER_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/word_reordering/word_reordering.h"
#include "nlp/preproc/word_reordering/word_reordering_factory.h"

namespace nlp {

class PreprocWordReorderer : public PreprocComponent {
 public:
  PreprocWordReorderer() { SetMode(PREPROC_TOKENIZE); }
  ~PreprocWordReorderer() override;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

 private:
  // Owned by the factory that created it.
  WordReordering* reorderer_ = nullptr;
  std::unique_ptr<WordReorderingFactory> owned_factory_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_WORD_REORDERER_H_
