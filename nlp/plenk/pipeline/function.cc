/*
 * Holds the init params for every function, runs item-by-item functions over an input message, and
 * supplies a fallback function that tags each item's text with its name.
 */
#include "nlp/plenk/pipeline/function.h"

#include "absl/strings/str_cat.h"

namespace nlp_plenk {
namespace pipeline {

Function::Function(const FunctionInitParams& params) : params_(params) {}

Function::~Function() = default;

absl::Status Function::Load() { return absl::OkStatus(); }

absl::StatusOr<IOMessage> MultiItemFunction::Apply(const IOMessage& input) const {
  IOMessage output;
  for (const IOMessage_Item& item : input.items()) {
    absl::StatusOr<IOMessage> result = ApplyOnItem(item);
    if (!result.ok()) return result.status();
    output.MergeFrom(*result);
    // The check follows each merge. With top_k 2 and three items that each give one output, two
    // items are returned and the third item never reaches ApplyOnItem.
    if (output.items_size() >= params().top_k()) break;
  }
  return output;
}

DefaultPerItemFunction::DefaultPerItemFunction(const FunctionInitParams& params,
                                               absl::string_view name)
    : MultiItemFunction(params), name_(name) {}

absl::StatusOr<IOMessage> DefaultPerItemFunction::ApplyOnItem(const IOMessage_Item& item) const {
  IOMessage output;
  output.add_items()->set_str(absl::StrCat(item.str(), ".", name_));
  return output;
}

}  // namespace pipeline
}  // namespace nlp_plenk
