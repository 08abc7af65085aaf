// `nlp::MobileSortReordering`: the word-reordering model of the system, registered as
// "MobileSortReordering" in the group "WordReordering". It reads its options and hands the
// segment's tokens to the transition-based word sorter.
//
//   "MobileSortReordering/reorder_mobile_sort_esen:model_data_address=7f..:model_data_size=4096"
//
// Options (":"-separated, a later key overrides an earlier one): model_data_address (radix 16,
// naming bytes lent by a model-data registration), model_data_size (decimal), model_file (must be
// empty here). `Initialize` answers INVALID_ARGUMENT for an unknown key, a non-empty model_file
// and options the sorter refuses. Model bytes the sorter cannot use are logged ("invalid
// SortReordering object: maybe corrupted model bytes") and the model then keeps every order.
//
// Thread-safety: `Reorder` is const and may run concurrently after `Initialize`.
#ifndef NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_
#define NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/lumo/components/reordering/sort_reordering.h"
#include "nlp/preproc/word_reordering/word_reordering.h"

namespace nlp {

class MobileSortReordering : public WordReordering {
 public:
  ~MobileSortReordering() override;

  absl::Status Initialize(const std::string& options) override;
  bool SupportsNbest() const override { return false; }
  std::string Reorder(int nbest, AnnotatableSegment* segment,
                      std::vector<std::vector<int>>* orders,
                      std::vector<double>* scores) const override;

 private:
  std::unique_ptr<nlp_lumo::mobile::SortReordering> sorter_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_WORD_REORDERING_MOBILE_SORT_REORDERING_H_
