/*
 * Runs a word-reordering model over segments and stores, for each token, its position in the
 * reordered sentence as a REORDERING annotation. Initialize parses the options, picks either the
 * process-wide factory or one of the component's own, and creates the model from it. Annotate
 * takes the model's best order, checks that it is a permutation of the tokens and inverts it, so
 * each token learns its target slot. Annotate needs a successful Initialize first; without a model
 * it annotates nothing.
 */
#include "nlp/preproc/internal/preproc_word_reorderer.h"

#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "strings/util.h"

namespace nlp {
namespace {

// The inverse of `order` when it is a permutation of 0..n-1; empty otherwise.
std::vector<int> InversePermutation(const std::vector<int>& order, int n) {
  // `order` lists the source token for each target slot. For example {2, 0, 1} gives position[2] =
  // 0, position[0] = 1 and position[1] = 2, that is {1, 2, 0}.
  if (static_cast<int>(order.size()) != n) return {};
  std::vector<int> position(order.size(), -1);
  for (int i = 0; i < n; ++i) {
    const int source = order[i];
    // A source seen twice or out of range rejects the order; together with the size check, this
    // proves that `order` is a permutation.
    if (source < 0 || source >= n || position[source] != -1) return {};
    position[source] = i;
  }
  return position;
}

}  // namespace

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocWordReorderer);

PreprocWordReorderer::~PreprocWordReorderer() = default;

absl::Status PreprocWordReorderer::Initialize(absl::string_view options) {
  // The constructor sets PREPROC_TOKENIZE; this switch to annotating mode happens only here.
  SetMode(PREPROC_ANNOTATE);
  reorderer_ = nullptr;
  // The model pointer is cleared before its owned factory is released, so it never dangles, and a
  // failed re-initialisation leaves no model from an earlier call.
  owned_factory_.reset();
  absl::StatusOr<ComponentUtilities::OptionList> pairs =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!pairs.ok()) return pairs.status();
  std::string spec;
  bool use_singleton_factory = true;
  for (const auto& [key, value] : *pairs) {
    if (key == "spec") {
      spec = value;
    } else if (key == "nbest") {
      // nbest is accepted but has no effect: Annotate always asks for a single order.
      continue;
    } else if (key == "use_singleton_factory") {
      if (!absl::SimpleAtob(value, &use_singleton_factory)) {
        return absl::InvalidArgumentError("strings::safe_strtob(val, &use_singleton_factory)");
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  WordReorderingFactory* factory;
  if (use_singleton_factory) {
    VLOG(1) << "Using singleton WordReorderingFactory";
    factory = WordReorderingFactory::GetSingletonFactory();
  } else {
    VLOG(1) << "Using owned WordReorderingFactory";
    owned_factory_ = std::make_unique<WordReorderingFactory>();
    factory = owned_factory_.get();
  }
  absl::StatusOr<WordReordering*> model = factory->CreateComponent(spec);
  if (!model.ok()) {
    // On failure the owned factory goes too, leaving the component with no model.
    owned_factory_.reset();
    return model.status();
  }
  reorderer_ = *model;
  return absl::OkStatus();
}

absl::Status PreprocWordReorderer::Annotate(const ExtendedPreprocOptions& /*options*/,
                                            const std::vector<AnnotatableSegment*>& segments) const {
  if (reorderer_ == nullptr) return absl::OkStatus();
  for (AnnotatableSegment* segment : segments) {
    // Blank tokenised text is skipped without calling the model.
    if (::OnlyWhitespace(PreprocUtilities::GetTokenizedText(*segment))) continue;
    std::vector<std::vector<int>> orders;
    std::vector<double> scores;
    // Only the best order is requested; the CHECK below ends the process if the model returns
    // none.
    reorderer_->Reorder(1, segment, &orders, &scores);
    CHECK(!orders.empty());
    // An order whose length differs from the token count, or that is not a permutation, gives an
    // empty result.
    const std::vector<int> position = InversePermutation(orders[0], segment->tokens_size());
    if (position.empty()) {
      LOG(ERROR) << "Word reordering gave no permutation of the segment's "
                 << segment->tokens_size() << " tokens; the segment keeps its order";
      continue;
    }
    for (int j = 0; j < static_cast<int>(position.size()); ++j) {
      // Token j gets one label whose int_value is its slot in the reordered sentence.
      segment->AddTokenAnnotation(j, TokenAnnotation::REORDERING)->add_label()->set_int_value(
          position[j]);
    }
  }
  return absl::OkStatus();
}

}  // namespace nlp
