/*
 * Runs transliteration through a plenk pipeline. Load asks PipelineComponent for the built-in
 * graph, hands that same component to PipelineBuilder as the factory for base functions, and
 * stores the built root in pipeline_. Each request wraps the text in a one-item IOMessage, applies
 * the pipeline, and reduces the resulting items to one string or to a candidate list, falling back
 * to the input. TranslitFunction backs the cache and translit names: its Load builds a
 * TranslitModel from the init params, and ApplyOnItem turns one item into one or more output
 * items.
 */
#include "nlp/plenk/translit/api/composite_model.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "nlp/plenk/pipeline/pipeline_builder.h"
#include "nlp/plenk/translit/api/lm_rescorer.h"
#include "nlp/plenk/translit/api/model_builder.h"
#include "nlp/plenk/translit/api/regex_replacer.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {

using ::nlp_plenk::pipeline::DefaultPerItemFunction;
using ::nlp_plenk::pipeline::ExecGraphDef;
using ::nlp_plenk::pipeline::Function;
using ::nlp_plenk::pipeline::FunctionFactory;
using ::nlp_plenk::pipeline::FunctionInitParams;
using ::nlp_plenk::pipeline::IOMessage;
using ::nlp_plenk::pipeline::IOMessage_Item;
using ::nlp_plenk::pipeline::PipelineBuilder;

namespace composite_model_internal {

// Keeps the pipeline's item order and copies each item's score. An item whose score was never set
// gives 0: items a (no score) and b (score -1.5) give (a, 0) and (b, -1.5).
std::vector<std::pair<std::string, float>> TopKOrInput(absl::string_view text,
                                                       const absl::StatusOr<IOMessage>& result) {
  // A failed status and an empty item list give the same single pair, so callers cannot tell them
  // apart.
  if (!result.ok() || result->items_size() == 0) return {{std::string(text), 1.0f}};
  std::vector<std::pair<std::string, float>> candidates;
  candidates.reserve(result->items_size());
  for (const IOMessage_Item& item : result->items()) {
    candidates.emplace_back(item.str(), item.score());
  }
  return candidates;
}

}  // namespace composite_model_internal

CompositeModel::CompositeModel(const FunctionInitParams& params, absl::string_view exec_root)
    : params_(params), exec_root_(exec_root) {}

CompositeModel::~CompositeModel() = default;

absl::Status CompositeModel::Load() {
  // A fresh component is made on each Load. It supplies the graph and is also passed to the
  // builder as its function factory.
  auto component = std::make_shared<const PipelineComponent>();
  ASSIGN_OR_RETURN(ExecGraphDef def, component->GetExecGraphDef());
  PipelineBuilder builder;
  builder.SetGraphDef(def)
      .SetExecRoot(exec_root_)
      .SetFunctionFactory(component)
      .SetFunctionInitParams(params_);
  ASSIGN_OR_RETURN(std::shared_ptr<Function> pipeline, builder.Build());
  // Reached only when Build succeeded, because ASSIGN_OR_RETURN returns first on an error and
  // leaves pipeline_ untouched.
  pipeline_ = std::move(pipeline);
  return absl::OkStatus();
}

absl::StatusOr<IOMessage> CompositeModel::Run(absl::string_view text) const {
  // GetTransliteration and GetTopKTransliterations turn this error into their input-echo fallback.
  if (pipeline_ == nullptr) return absl::FailedPreconditionError("The model is not loaded.");
  IOMessage input;
  input.add_items()->set_str(std::string(text));
  return pipeline_->Apply(input);
}

std::string CompositeModel::GetTransliteration(absl::string_view text) const {
  const absl::StatusOr<IOMessage> result = Run(text);
  // Only the first item counts; any further candidates are dropped.
  if (!result.ok() || result->items_size() == 0) return std::string(text);
  return result->items(0).str();
}

std::vector<std::pair<std::string, float>> CompositeModel::GetTopKTransliterations(
    absl::string_view text) const {
  return composite_model_internal::TopKOrInput(text, Run(text));
}

std::string CompositeModel::Info() const {
  return absl::StrCat("CompositeModel with execution root=", exec_root_,
                      ", FunctionInitParams=\n", params_.DebugString());
}

absl::StatusOr<ExecGraphDef> PipelineComponent::GetExecGraphDef() const {
  return FunctionFactory::GetGraphDefFromBinPb(kCfgPath);
}

absl::StatusOr<std::unique_ptr<Function>> PipelineComponent::CreateBaseFunction(
    absl::string_view name, FunctionInitParams params) const {
  // Names are matched exactly, case included, so "Translit" falls through to
  // DefaultPerItemFunction.
  if (name == "cache") return std::make_unique<TranslitFunction>(params, METHOD_CACHE);
  if (name == "translit") return std::make_unique<TranslitFunction>(params, METHOD_UNSPECIFIED);
  if (name == "rescore") return std::make_unique<RescoreFunction>(params);
  if (name == "string_replace") return std::make_unique<StringReplaceFunction>(params);
  return std::make_unique<DefaultPerItemFunction>(params, name);
}

TranslitFunction::TranslitFunction(const FunctionInitParams& params, MethodType method)
    : MultiItemFunction(params), method_(method) {}

absl::Status TranslitFunction::Load() {
  ModelBuilder builder;
  builder.SetLanguage(params().language())
      .SetSrcScript(params().src_script())
      .SetTgtScript(params().tgt_script())
      .SetMethodType(method_)
      .SetTopK(params().top_k());
  // model_ is set only after Build succeeds; until then ApplyOnItem fails with FailedPrecondition.
  ASSIGN_OR_RETURN(std::unique_ptr<const TranslitModel> model, builder.Build());
  model_ = std::move(model);
  return absl::OkStatus();
}

absl::StatusOr<IOMessage> TranslitFunction::ApplyOnItem(const IOMessage_Item& item) const {
  if (model_ == nullptr) {
    return absl::FailedPreconditionError("The transliteration model is not loaded.");
  }
  // The output is built fresh from the model's answers, so the input item's score and condition
  // are not carried over.
  IOMessage out;
  // A top_k of 1 or less, 0 included, takes the single-answer branch.
  if (params().top_k() > 1) {
    for (const auto& [text, score] : model_->GetTopKTransliterations(item.str())) {
      IOMessage_Item* candidate = out.add_items();
      candidate->set_str(text);
      candidate->set_score(score);
    }
  } else {
    out.add_items()->set_str(model_->GetTransliteration(item.str()));
  }
  return out;
}

}  // namespace api
}  // namespace translit
