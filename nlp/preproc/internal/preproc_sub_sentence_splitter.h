// The preprocessing component "PreprocSubSentenceSplitter" of the split stage: cuts a sentence
// that would give a neural model more subword pieces than it accepts into consecutive parts that
// each fit. Length is measured by a light preprocessing pass (SolvaneLight) whose todo ends in a
// subword tokenizer: the pieces are the space-separated parts of its surface text. Cuts fall on
// token ends where possible; a token too long on its own is halved by characters until every
// half fits.
//
//   PreprocSubSentenceSplitter/subsplit_en_de:max_length=63:spm_model=/models/en.spm
//   PreprocSubSentenceSplitter/subsplit_en_de:epp_components="PreprocX/tok":todo=tok:max_length=63
//
// Options: "todo", "epp_components" (component specs of the light pass), "spm_model",
// "serialized_spm_model" (Base32), "wpm_model", "solvane_map" (comma-separated key=value
// variables of the light pass), "max_length" (negative: no limit), "max_length_offset",
// "predecessor_cost_offset", "successor_cost_offset", "strict", "skip_in_training". Without
// "todo" or a model the light pass runs the caller's own todo after this component, through the
// caller's component factory.
//
// Per-call options: "budget" replaces max_length, "hollin_offset" lowers every budget, and
// "preproc_todo" is the caller's todo.
//
// Errors: option strings come from packages, so a bad option, a contradictory model set-up or
// lengths that leave no budget give INVALID_ARGUMENT from Initialize; a per-call budget that
// leaves nothing, a missing "preproc_todo" under strict and a light pass that gives more than one
// segment give INVALID_ARGUMENT from Split.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_SUB_SENTENCE_SPLITTER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_SUB_SENTENCE_SPLITTER_H_

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class SolvaneLight;

class PreprocSubSentenceSplitter : public PreprocComponent {
 public:
  PreprocSubSentenceSplitter();
  ~PreprocSubSentenceSplitter() override;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Split(const ExtendedPreprocOptions& options,
                     SplittableSegment* segment) const override;

  // The todo the light pass runs: the configured one, or the caller's items after this
  // component's short name (all of them when the caller's todo does not name it).
  absl::StatusOr<std::string> GetToDo(const ExtendedPreprocOptions& options) const;

  // The todo built by Initialize (empty when the caller's todo is used).
  const std::string& todo() const { return todo_; }

 private:
  absl::StatusOr<int> GetBudget(const ExtendedPreprocOptions& options, int cost_offset) const;
  absl::StatusOr<SplittableSegment::Iterator> SplitSegment(const SolvaneLight& light,
                                                           const ExtendedPreprocOptions& options,
                                                           SplittableSegment* segment,
                                                           SplittableSegment::Iterator it) const;
  absl::Status SplitLongToken(const SolvaneLight& light, const ExtendedPreprocOptions& options,
                              absl::string_view raw_text, const Token& token, int budget,
                              std::list<int>* offsets) const;
  int CombineTokensToSegment(const Segment& segment, int budget, int first_token,
                             std::list<int>* offsets) const;

  bool todo_from_options_ = true;
  bool skip_in_training_ = false;
  bool strict_ = false;
  int32_t max_length_ = std::numeric_limits<int32_t>::max();
  int32_t max_length_offset_ = 0;
  int32_t predecessor_cost_offset_ = 0;
  int32_t successor_cost_offset_ = 0;
  std::string todo_;
  std::unique_ptr<SolvaneLight> light_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_SUB_SENTENCE_SPLITTER_H_
