// The preprocessing component that splits compound words. In the annotate stage it runs the
// compound splitter over every token's surface and, when the splitter rewrites it, records the
// space-separated parts as the token's replacement surface; the token sequence never changes.
//
// Registered as "PreprocDecompounder" in the group "nlp::PreprocComponent". The dictionary loader
// adds it when a package holds a compound-splitting model:
//
//   PreprocDecompounder/decomp_src:model_spec=#BINDATA#<n>:<n bytes of CompoundVocabularies>
//
// Options (applied in order):
//   model_spec=<bytes>          the serialized nlp::CompoundVocabularies; required; a later one
//                               replaces an earlier one
//   activate_languages=<list>   comma-separated codes or names to process, or "ALL" (any case);
//                               without it every language is processed; empty: none
//   use_suffix_annotations[=b]  keep joint morphemes on the part before them and mark the parts
//                               with "~~POS=TRUNC" (all but the last) and "~~POS=HEADCOMP"
// A call's named option "use_morphology" (a boolean word) switches the component off for it.
//
// Errors: the options and the model come from packages and the call options from callers, so
// none stops the process. Initialize returns INVALID_ARGUMENT for an unknown option key, an
// unknown language, a model that does not parse ("Could not parse compound vocabulary
// protobuf"), a model the splitter refuses, and a missing "model_spec"; Annotate returns
// INVALID_ARGUMENT ("Could not parse '<value>'") for a "use_morphology" that is no boolean.
//
// Thread-safety: immutable after Initialize; Annotate may run on many threads at once.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_DECOMPOUNDER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_DECOMPOUNDER_H_

#include <memory>
#include <set>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitter.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocDecompounder : public PreprocComponent {
 public:
  PreprocDecompounder() = default;
  ~PreprocDecompounder() override = default;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Annotate(const ExtendedPreprocOptions& preproc_options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

 private:
  // Builds the splitter of a "model_spec" value.
  absl::Status SetModel(absl::string_view model_bytes);
  bool IsActive(i18n::languages::Language language) const;

  bool use_suffix_annotations_ = false;
  bool activate_all_languages_ = true;
  std::set<i18n::languages::Language> activated_languages_;
  std::unique_ptr<CompoundSplitter> owned_splitter_;
  const CompoundSplitter* splitter_ = nullptr;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_DECOMPOUNDER_H_
