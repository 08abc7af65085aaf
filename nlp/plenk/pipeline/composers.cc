/*
 * Implements the four composites. PipeFunction threads one message through its members.
 * CascadeFunction gives every member the same input and stops at the first that yields items.
 * SwitchFunction and ForEachFunction work per item: each item is wrapped into a one-item message
 * before a member sees it. A member's error is returned at once and any partial output is dropped.
 */
#include "nlp/plenk/pipeline/composers.h"

#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace nlp_plenk {
namespace pipeline {
namespace {

// Members take whole messages, so the per-item composites present each single item this way.
IOMessage MessageOf(const IOMessage_Item& item) {
  IOMessage message;
  *message.add_items() = item;
  return message;
}

}  // namespace

// Copying the list copies the shared pointers, so the composite co-owns its members.
CompositeFunction::CompositeFunction(const FunctionInitParams& params,
                                     const FunctionList& functions)
    : Function(params), functions_(functions) {}

absl::StatusOr<IOMessage> PipeFunction::Apply(const IOMessage& input) const {
  // A local copy is needed because the input is const; each member's output replaces it.
  IOMessage current = input;
  for (const std::shared_ptr<Function>& function : functions()) {
    absl::StatusOr<IOMessage> result = function->Apply(current);
    if (!result.ok()) return result.status();
    current = *std::move(result);
  }
  return current;
}

absl::StatusOr<IOMessage> CascadeFunction::Apply(const IOMessage& input) const {
  IOMessage output;
  for (const std::shared_ptr<Function>& function : functions()) {
    absl::StatusOr<IOMessage> result = function->Apply(input);
    if (!result.ok()) return result.status();
    output.MergeFrom(*result);
    // The output starts empty and empty results add no items, so the first time it has items they
    // come from the member just applied.
    if (output.items_size() >= 1) break;
  }
  return output;
}

MultiItemCompositeFunction::MultiItemCompositeFunction(const FunctionInitParams& params,
                                                       const FunctionList& functions)
    : MultiItemFunction(params), functions_(functions) {}

absl::StatusOr<IOMessage> SwitchFunction::ApplyOnItem(const IOMessage_Item& item) const {
  IOMessage message = MessageOf(item);
  // With any other member count, the item comes back unchanged as a one-item message.
  if (functions().size() != 3) return message;
  absl::StatusOr<IOMessage> condition = functions()[0]->Apply(message);
  if (!condition.ok()) return condition.status();
  if (condition->items_size() == 0) return message;
  // Only the first condition item's flag is read. The chosen branch gets the original item, not
  // the condition output.
  const Function& branch = condition->items(0).condition() ? *functions()[1] : *functions()[2];
  return branch.Apply(message);
}

absl::StatusOr<IOMessage> ForEachFunction::ApplyOnItem(const IOMessage_Item& item) const {
  // The count is checked before any member runs, so a composite with too few members fails on
  // every item.
  if (functions().size() < 3) {
    return absl::FailedPreconditionError(
        absl::StrCat("A for-each function needs a splitter, a mapper and a joiner; it has ",
                     functions().size(), " members."));
  }
  absl::StatusOr<IOMessage> pieces = functions()[0]->Apply(MessageOf(item));
  if (!pieces.ok()) return pieces.status();
  IOMessage collected;
  for (const IOMessage_Item& piece : pieces->items()) {
    absl::StatusOr<IOMessage> mapped = functions()[1]->Apply(MessageOf(piece));
    if (!mapped.ok()) return mapped.status();
    *collected.add_items()->mutable_sub_items() = std::move(*mapped->mutable_items());
  }
  // The joiner runs once per input item, and its result is that item's output.
  return functions()[2]->Apply(collected);
}

}  // namespace pipeline
}  // namespace nlp_plenk
