/*
 * Implements the mobile word-reordering model. Initialize turns the ':'-separated option string
 * into the sorter's option pairs and builds the sorter; Reorder hands the segment's tokens to it.
 * Initialize must have succeeded before Reorder, which stops the process when no sorter exists.
 */
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {

REGISTER_NLP_COMPONENT(WordReordering, MobileSortReordering);

MobileSortReordering::~MobileSortReordering() = default;

absl::Status MobileSortReordering::Initialize(const std::string& options) {
  absl::StatusOr<ComponentUtilities::OptionList> pairs =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!pairs.ok()) return pairs.status();
  std::string model_file, address, size;
  // A repeated key overwrites the earlier value, so the last one wins.
  for (const auto& [key, value] : *pairs) {
    if (key == "model_file") {
      model_file = value;
    } else if (key == "model_data_address") {
      address = value;
    } else if (key == "model_data_size") {
      size = value;
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
  }
  if (!model_file.empty()) {
    return absl::InvalidArgumentError("model_file option not supported on mobile");
  }
  // Only non-empty values are forwarded, so an absent or empty key is left out of the sorter's
  // options.
  std::vector<std::pair<std::string, std::string>> sorter_options;
  if (!address.empty()) sorter_options.emplace_back("model_data_address", address);
  if (!size.empty()) sorter_options.emplace_back("model_data_size", size);
  absl::StatusOr<std::unique_ptr<nlp_lumo::mobile::SortReordering>> sorter =
      nlp_lumo::mobile::SortReordering::Create(sorter_options);
  if (!sorter.ok()) return sorter.status();
  sorter_ = std::move(*sorter);
  // An invalid sorter is only logged: Initialize still answers OK and the model stays in use.
  if (!sorter_->valid()) LOG(ERROR) << "invalid SortReordering object: maybe corrupted model bytes";
  return absl::OkStatus();
}

std::string MobileSortReordering::Reorder(int nbest, AnnotatableSegment* segment,
                                          std::vector<std::vector<int>>* orders,
                                          std::vector<double>* scores) const {
  CHECK(sorter_ != nullptr) << "MobileSortReordering used before Initialize";
  // nbest is passed through unchanged, though SupportsNbest answers false.
  return sorter_->Reorder(nbest, PreprocUtilities::GetTokenVector(*segment), orders, scores);
}

}  // namespace nlp
