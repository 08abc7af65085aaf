/*
 * Forwards the translator's MTModel calls to an embedded translation model. Both factories create
 * the embedded model from a scheduler and a spec, one from a directory and one from open files,
 * and pass its failure through; Run delegates directly.
 */
#include "translating/offline/translator/qnmtv2/model.h"

#include <utility>

#include "absl/log/check.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {

namespace embedded = ::quillmere::device::mt::embedded;

absl::StatusOr<std::unique_ptr<base::MTModel>> Model::Create(
    std::shared_ptr<quillmere::device::inference::Scheduler> scheduler,
    embedded::TranslationModelSpec spec, absl::string_view directory) {
  // ASSIGN_OR_RETURN returns the embedded model's status unchanged, so its code and message reach
  // the caller as they are.
  ASSIGN_OR_RETURN(std::unique_ptr<embedded::Model> embedded_model,
                   embedded::Model::Create(std::move(scheduler), std::move(spec), directory));
  return std::make_unique<Model>(std::move(embedded_model));
}

absl::StatusOr<std::unique_ptr<base::MTModel>> Model::Create(
    std::shared_ptr<quillmere::device::inference::Scheduler> scheduler,
    embedded::TranslationModelSpec spec, const embedded::FileMap& files) {
  ASSIGN_OR_RETURN(std::unique_ptr<embedded::Model> embedded_model,
                   embedded::Model::Create(std::move(scheduler), std::move(spec), files));
  return std::make_unique<Model>(std::move(embedded_model));
}

Model::Model(std::unique_ptr<embedded::Model> embedded_model)
    : embedded_model_(std::move(embedded_model)) {
  // A null model stops the process here rather than at the first Run.
  CHECK(embedded_model_ != nullptr);
}

absl::Status Model::Run(const embedded::Batch& batch,
                        std::vector<std::vector<embedded::DecodedSequence>>* results) {
  // Results and status are exactly the embedded model's.
  return embedded_model_->Run(batch, results);
}

}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
