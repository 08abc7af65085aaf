/*
 * Reads an embedding feature extractor's settings from the task context under its parameter
 * prefix: three lists separated by ";" that hold feature definitions, embedding names and
 * dimensions, appended to the object's vectors.
 */
#include "nlp/lumo/components/common/mobile/embedding_feature_extractor.h"

#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/lite_strings.h"

namespace nlp_lumo {
namespace mobile {

std::string GenericEmbeddingFeatureExtractor::GetParamName(absl::string_view name) const {
  std::string result;
  LiteStrAppend(&result, param_prefix_, "_", name);
  return result;
}

bool GenericEmbeddingFeatureExtractor::Setup(TaskContext* context) {
  const std::string features = context->Get(GetParamName("features"), "");
  const std::string names = context->Get(GetParamName("embedding_names"), "");
  const std::string dims = context->Get(GetParamName("embedding_dims"), "");
  for (StringPiece piece : LiteStrSplit(features, ';')) feature_specs_.emplace_back(piece);
  for (StringPiece piece : LiteStrSplit(names, ';')) embedding_names_.emplace_back(piece);
  for (StringPiece piece : LiteStrSplit(dims, ';')) {
    const std::string text(piece);
    int dim = 0;
    // Specs and names are stored before any dimension is checked, so they stay filled when this
    // returns false; a second Setup call appends to all three vectors rather than replacing them.
    if (!LiteAtoi(text.c_str(), &dim)) {
      LUMO_LITE_LOG(ERROR) << "Unable to parse " << text;
      return false;
    }
    embedding_dims_.push_back(dim);
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_lumo
