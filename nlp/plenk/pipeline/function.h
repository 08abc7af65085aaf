// The functions of a plenk pipeline. A pipeline is a tree of Function objects; each maps an
// IOMessage (a list of items) to a new IOMessage or an error. Base functions do the work
// (transliterate, rescore, rewrite); composite functions (composers.h) combine members. The
// builder (pipeline_builder.h) creates and loads the tree; a caller then runs the root:
//
//   absl::StatusOr<IOMessage> out = root->Apply(in);
//
// Most base functions work item by item: they derive from MultiItemFunction and implement
// ApplyOnItem; its Apply runs them over the items in order and stops once `top_k` items (of the
// init params) have been produced.
//
// Every function keeps its own copy of the init params it was created with. Load is called once,
// before the first Apply. Apply and ApplyOnItem are const and keep no state between calls, so a
// loaded function may be applied from several threads at once as far as its members allow.
#ifndef NLP_PLENK_PIPELINE_FUNCTION_H_
#define NLP_PLENK_PIPELINE_FUNCTION_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"

namespace nlp_plenk {
namespace pipeline {

class Function {
 public:
  explicit Function(const FunctionInitParams& params);
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  virtual ~Function();

  // Reads what the function needs (model files, rules). The default needs nothing: OK.
  virtual absl::Status Load();
  // The function's output for `input`, or the error of the first step that failed.
  virtual absl::StatusOr<IOMessage> Apply(const IOMessage& input) const = 0;

 protected:
  const FunctionInitParams& params() const { return params_; }

 private:
  const FunctionInitParams params_;
};

// A function applied item by item.
class MultiItemFunction : public Function {
 public:
  using Function::Function;

  // The outputs of ApplyOnItem for the input items in order, merged into one message. Stops as
  // soon as the output holds at least `top_k` items, so with `top_k` 0 or less only the first
  // item is processed; the output is not cut back to `top_k`. The first error is returned and
  // the partial output dropped.
  absl::StatusOr<IOMessage> Apply(const IOMessage& input) const override;
  // The output for one item.
  virtual absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const = 0;
};

// The stand-in for a base function no factory knows: appends "." and its name to each item.
class DefaultPerItemFunction : public MultiItemFunction {
 public:
  DefaultPerItemFunction(const FunctionInitParams& params, absl::string_view name);

  // One item: the item's text, ".", the name; score, condition and sub-items at their defaults.
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override;

 private:
  const std::string name_;
};

}  // namespace pipeline
}  // namespace nlp_plenk

#endif  // NLP_PLENK_PIPELINE_FUNCTION_H_
