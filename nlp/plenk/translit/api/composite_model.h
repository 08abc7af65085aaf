// A transliterator whose work is done by a plenk pipeline built from the execution graph compiled
// into the library ("/memfile/translit/nlp/plenk/translit/api/config/exec_graph.binarypb"):
//
//   root                 PIPE(cache_then_translit, rescore)
//   cache_then_translit  PIPE(cache, translit)
//
// Load builds the function tree under the model's execution root; each request runs one message
// holding the text through it. The base functions come from PipelineComponent:
//
//   cache           TranslitFunction with METHOD_CACHE
//   translit        TranslitFunction with the configured method
//   rescore         RescoreFunction (needs `spm_file` and `lm_file`)
//   string_replace  StringReplaceFunction (needs `string_replace_tsv_file`)
//   other names     DefaultPerItemFunction, which appends "." and the name
//
// No engine serves the cache method, so "cache_then_translit" builds, with a warning, as the
// configured model alone. TranslitModelFactory::CompositeModel makes and loads such a model.
//
// Errors at run time are not reported: a failed or empty pipeline, or a model not loaded, gives
// back the input text (with score 1.0 among the top candidates). After Load the model is only
// read and may be used from several threads as far as its transliteration models allow.
#ifndef NLP_PLENK_TRANSLIT_API_COMPOSITE_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_COMPOSITE_MODEL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/plenk/pipeline/function_factory.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"
#include "nlp/plenk/translit/api/config.pb.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/plenk/translit/api/transliterator.h"

namespace translit {
namespace api {

// The built-in execution graph.
inline constexpr absl::string_view kCfgPath =
    "/memfile/translit/nlp/plenk/translit/api/config/exec_graph.binarypb";

class CompositeModel : public Transliterator {
 public:
  // Stores the parameters every function is created with and the name of the function to build.
  CompositeModel(const nlp_plenk::pipeline::FunctionInitParams& params,
                 absl::string_view exec_root);
  ~CompositeModel() override;

  // Builds the pipeline; on an error (an unreadable graph, a root that cannot be built or
  // loaded) the model keeps any pipeline it had.
  absl::Status Load() override;
  // The first item's text, or `text` itself.
  std::string GetTransliteration(absl::string_view text) const override;
  // (text, score) of every item in order, or the single pair (`text`, 1.0).
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  // "CompositeModel with execution root=<root>, FunctionInitParams=\n" and the params' debug
  // string.
  std::string Info() const override;

 private:
  absl::StatusOr<nlp_plenk::pipeline::IOMessage> Run(absl::string_view text) const;

  const nlp_plenk::pipeline::FunctionInitParams params_;
  const std::string exec_root_;
  std::shared_ptr<const nlp_plenk::pipeline::Function> pipeline_;
};

// The function factory of the composite model (names above). Stateless.
class PipelineComponent : public nlp_plenk::pipeline::FunctionFactory {
 public:
  // The built-in graph, or the error of reading it.
  absl::StatusOr<nlp_plenk::pipeline::ExecGraphDef> GetExecGraphDef() const;

  // Never fails.
  absl::StatusOr<std::unique_ptr<nlp_plenk::pipeline::Function>> CreateBaseFunction(
      absl::string_view name, nlp_plenk::pipeline::FunctionInitParams params) const override;
};

// The base function that wraps a configured transliteration model for the init params'
// language and scripts, with the function's method.
class TranslitFunction : public nlp_plenk::pipeline::MultiItemFunction {
 public:
  TranslitFunction(const nlp_plenk::pipeline::FunctionInitParams& params, MethodType method);

  // Builds and loads the model; on an error the function stays as it was.
  absl::Status Load() override;
  // With `top_k` above 1 one item per candidate of the model, otherwise one item with its
  // transliteration (score 0). Fails only before a successful Load.
  absl::StatusOr<nlp_plenk::pipeline::IOMessage> ApplyOnItem(
      const nlp_plenk::pipeline::IOMessage_Item& item) const override;

 private:
  const MethodType method_;
  std::unique_ptr<const TranslitModel> model_;
};

namespace composite_model_internal {

// What GetTopKTransliterations answers for a pipeline result.
std::vector<std::pair<std::string, float>> TopKOrInput(
    absl::string_view text, const absl::StatusOr<nlp_plenk::pipeline::IOMessage>& result);

}  // namespace composite_model_internal

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_COMPOSITE_MODEL_H_
