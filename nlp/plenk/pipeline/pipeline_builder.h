// Builds a pipeline (function.h, composers.h) from a graph definition (pipeline.proto).
//
// Names that the graph defines become composite functions, built from their members in order;
// every other name is a base function, created by a FunctionFactory and loaded. A member that
// fails to build is left out of its composite with a warning, so a pipeline degrades rather
// than fails when one of its parts cannot load.
//
//   ASSIGN_OR_RETURN(ExecGraphDef def, FunctionFactory::GetGraphDefFromBinPb(path));
//   PipelineBuilder builder;
//   builder.SetGraphDef(def).SetExecRoot("root").SetFunctionFactory(factory)
//       .SetFunctionInitParams(params);
//   ASSIGN_OR_RETURN(std::shared_ptr<Function> root, builder.Build());
//
// Each member is built by a child builder with a copy of the registry, so a base function made
// for one member is not shared with its siblings; only functions registered before Build (and a
// root that is itself a base function) are shared.
//
// Errors of Build: INVALID_ARGUMENT without a graph, or when the function to build contains
// itself (directly or through other members); NOT_FOUND for a composer outside PIPE, CASCADE,
// SWITCH and FOREACH; INVALID_ARGUMENT for a FOREACH left with fewer than three members;
// FAILED_PRECONDITION for a base function when no factory is set; the factory's and Load's
// errors otherwise. A builder is not synchronised; the functions it returns are loaded and
// shared with the registry that holds them.
#ifndef NLP_PLENK_PIPELINE_PIPELINE_BUILDER_H_
#define NLP_PLENK_PIPELINE_PIPELINE_BUILDER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/plenk/pipeline/function_factory.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"

namespace nlp_plenk {
namespace pipeline {

// A graph definition by function name: its composer and member names. A later definition of a
// name replaces an earlier one. Immutable once made; builders share it.
using ExecGraph =
    absl::flat_hash_map<std::string, std::pair<FunctionDef_Composer, std::vector<std::string>>>;

std::shared_ptr<const ExecGraph> MakeExecGraph(const ExecGraphDef& def);

// Ready functions by name.
using FunctionRegistry = absl::flat_hash_map<std::string, std::shared_ptr<Function>>;

class PipelineBuilder {
 public:
  PipelineBuilder() = default;

  PipelineBuilder& SetGraphDef(const ExecGraphDef& def);
  PipelineBuilder& SetGraph(std::shared_ptr<const ExecGraph> graph);
  // The name of the function Build makes.
  PipelineBuilder& SetExecRoot(absl::string_view exec_root);
  // Copied; every function created gets a copy.
  PipelineBuilder& SetFunctionInitParams(const FunctionInitParams& params);
  // Adds a ready function; an existing entry of the same name stays.
  PipelineBuilder& Register(absl::string_view name, std::shared_ptr<Function> function);
  PipelineBuilder& SetRegistry(const FunctionRegistry& registry);
  PipelineBuilder& SetFunctionFactory(std::shared_ptr<const FunctionFactory> factory);

  // Builds and loads the function named by the exec root (errors above).
  absl::StatusOr<std::shared_ptr<Function>> Build();

  // The registered function of that name; otherwise one created by the factory, loaded and
  // registered. Nothing is registered when creating or loading fails.
  absl::StatusOr<std::shared_ptr<Function>> FindOrCreateBaseFunction(absl::string_view name);

 private:
  absl::StatusOr<std::shared_ptr<Function>> BuildComposite(
      FunctionDef_Composer composer, const std::vector<std::string>& member_names) const;

  std::shared_ptr<const ExecGraph> graph_;
  std::string exec_root_;
  FunctionInitParams params_;
  FunctionRegistry registry_;
  std::shared_ptr<const FunctionFactory> factory_;
};

// The tree under `root` as text for logs: a composite as its composer's name with its members in
// parentheses, separated by ", " ("PIPE(PIPE(cache, translit), rescore)"); a base function as
// its name. A function met again inside itself is shown by its name alone.
std::string PipelineToString(absl::string_view root, const ExecGraphDef& def);

}  // namespace pipeline
}  // namespace nlp_plenk

#endif  // NLP_PLENK_PIPELINE_PIPELINE_BUILDER_H_
