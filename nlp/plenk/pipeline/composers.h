// The four ways a pipeline combines member functions (function.h), one per composer of the graph
// definition (pipeline.proto):
//
//   PIPE     PipeFunction      each member applied to the previous member's output
//   CASCADE  CascadeFunction   members applied to the same input until one yields items
//   SWITCH   SwitchFunction    per item: a condition member chooses one of two branches
//   FOREACH  ForEachFunction   per item: split, map every piece, join
//
// Members are shared: one function may sit in several composites and in a builder's registry at
// once, and a composite keeps its members alive. A member's error is passed on unchanged and no
// partial output is kept. Like every function, composites are const once built and may be
// applied from several threads at once as far as their members allow.
#ifndef NLP_PLENK_PIPELINE_COMPOSERS_H_
#define NLP_PLENK_PIPELINE_COMPOSERS_H_

#include <memory>
#include <vector>

#include "absl/status/statusor.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"

namespace nlp_plenk {
namespace pipeline {

// The members of a composite, in order.
using FunctionList = std::vector<std::shared_ptr<Function>>;

// A composite that sees the whole message.
class CompositeFunction : public Function {
 public:
  CompositeFunction(const FunctionInitParams& params, const FunctionList& functions);

 protected:
  const FunctionList& functions() const { return functions_; }

 private:
  const FunctionList functions_;
};

// Applies the members in order, each to the previous one's output; without members, returns
// the input.
class PipeFunction : public CompositeFunction {
 public:
  using CompositeFunction::CompositeFunction;
  absl::StatusOr<IOMessage> Apply(const IOMessage& input) const override;
};

// Applies the members in order to the same input and returns the items of the first member
// that yields any (empty when none does); the members after it are not called.
class CascadeFunction : public CompositeFunction {
 public:
  using CompositeFunction::CompositeFunction;
  absl::StatusOr<IOMessage> Apply(const IOMessage& input) const override;
};

// A composite that works item by item, with the `top_k` stop of MultiItemFunction.
class MultiItemCompositeFunction : public MultiItemFunction {
 public:
  MultiItemCompositeFunction(const FunctionInitParams& params, const FunctionList& functions);

 protected:
  const FunctionList& functions() const { return functions_; }

 private:
  const FunctionList functions_;
};

// Members: condition, then-branch, else-branch. The condition sees the item; when the first item
// of its output has `condition` set the then-branch gets the item, otherwise the else-branch.
// With an empty condition output, or without exactly three members, the item passes unchanged.
class SwitchFunction : public MultiItemCompositeFunction {
 public:
  using MultiItemCompositeFunction::MultiItemCompositeFunction;
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override;
};

// Members: splitter, mapper, joiner (further members are not used). The splitter cuts the item
// into items; the mapper is applied to each of them, and its output items become the
// `sub_items` of one collected item per piece; the joiner gets the collected message, which is
// empty when the splitter yields nothing. With fewer than three members every item fails with
// FAILED_PRECONDITION.
class ForEachFunction : public MultiItemCompositeFunction {
 public:
  using MultiItemCompositeFunction::MultiItemCompositeFunction;
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override;
};

}  // namespace pipeline
}  // namespace nlp_plenk

#endif  // NLP_PLENK_PIPELINE_COMPOSERS_H_
