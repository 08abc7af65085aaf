// The source of a pipeline's base functions. A graph definition names composite functions; every
// other name is a base function, which the pipeline builder asks a FunctionFactory to create.
// Each user of the pipeline supplies its own factory (the composite transliteration model's
// knows "cache", "translit", "rescore" and "string_replace").
#ifndef NLP_PLENK_PIPELINE_FUNCTION_FACTORY_H_
#define NLP_PLENK_PIPELINE_FUNCTION_FACTORY_H_

#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"

namespace nlp_plenk {
namespace pipeline {

class FunctionFactory {
 public:
  virtual ~FunctionFactory() = default;

  // A new, not yet loaded base function named `name`, created with `params`; or why it cannot
  // be made. Must be safe to call from several builders at once.
  virtual absl::StatusOr<std::unique_ptr<Function>> CreateBaseFunction(
      absl::string_view name, FunctionInitParams params) const = 0;

  // Reads a graph definition stored as a binary protocol buffer, through the file layer (so
  // "/memfile" paths work; the process is started first when the host has not done so). A file
  // that cannot be read or parsed gives the file layer's error with "Failed to read config
  // binary protobuf from " and the path appended.
  static absl::StatusOr<ExecGraphDef> GetGraphDefFromBinPb(absl::string_view path);
};

}  // namespace pipeline
}  // namespace nlp_plenk

#endif  // NLP_PLENK_PIPELINE_FUNCTION_FACTORY_H_
