/*
 * Reads a stored graph definition from a binary protocol buffer file through the file layer and
 * wraps any read error with the path.
 */
#include "nlp/plenk/pipeline/function_factory.h"

#include "file/base/helpers.h"
#include "file/base/options.h"
#include "nlp/plenk/translit/api/portable_init_vorpex.h"
#include "util/task/status_builder.h"

namespace nlp_plenk {
namespace pipeline {

absl::StatusOr<ExecGraphDef> FunctionFactory::GetGraphDefFromBinPb(absl::string_view path) {
  utils::PortableInitVorpex();
  ExecGraphDef def;
  const absl::Status read = file::GetBinaryProto(path, &def, file::Defaults());
  if (!read.ok()) {
    // StatusBuilder keeps the file layer's code and message and appends this text, so callers see
    // the path at the end.
    return util::StatusBuilder(read) << "Failed to read config binary protobuf from " << path;
  }
  return def;
}

}  // namespace pipeline
}  // namespace nlp_plenk
