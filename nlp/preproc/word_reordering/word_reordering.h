// Word-reordering models: turn the tokens of one segment into the order of the target language.
// Models are created by type name in the component group "WordReordering" (through a
// `WordReorderingFactory`), initialised once with their option string, and then only read.
//
//   std::vector<int> order;
//   std::string text = model->ReorderTokens({"la", "casa", "blanca"}, &order);
//   // order: [0, 2, 1], text: "la blanca casa"
//
// An ordering lists source token indices in target order (ordering[i] is the source token placed
// at position i). Thread-safety: `Reorder` is const and may run on several threads at once once
// `Initialize` has returned.
#ifndef NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_
#define NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/types/span.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/annotatable_segment.h"

namespace nlp {
class WordReorderingFactory;
}  // namespace nlp

class WordReordering : public RegistrableNLPComponent {
 public:
  WordReordering() = default;
  WordReordering(const WordReordering&) = delete;
  WordReordering& operator=(const WordReordering&) = delete;
  ~WordReordering() override = default;

  // Reads the option string; a refused option is an error status. Default: OK.
  virtual absl::Status Initialize(const std::string& options);
  virtual bool SupportsNbest() const { return false; }
  // Appends the orderings of the segment's tokens (best first) to `orders` and their scores to
  // `scores`; returns the words in the first ordering joined by single spaces.
  virtual std::string Reorder(int nbest, nlp::AnnotatableSegment* segment,
                              std::vector<std::vector<int>>* orders,
                              std::vector<double>* scores) const;

  // Reorders plain tokens; copies the one ordering into `order` when given.
  std::string ReorderTokens(absl::Span<const std::string> tokens, std::vector<int>* order) const;

  // The spec the factory created the model from; null for a model made outside a factory.
  const nlp::ComponentWorkerSpec* spec() const { return spec_.get(); }

 private:
  friend class nlp::WordReorderingFactory;
  std::unique_ptr<nlp::ComponentWorkerSpec> spec_;
};

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(WordReordering, "WordReordering");

#endif  // NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_H_
