// `Model`: the neural translator's back-end over the inference engine's embedded translation
// model. It adapts `quillmere::device::mt::embedded::Model` to the translator's `MTModel`
// interface, so that the translator drives it like the TensorFlow Lite back-end.
//
//   auto scheduler = std::make_shared<quillmere::device::inference::Scheduler>();
//   ASSIGN_OR_RETURN(std::unique_ptr<base::MTModel> model,
//                    qnmtv2::Model::Create(scheduler, spec, files));
//   RETURN_IF_ERROR(model->Run(batch, &results));  // one list per input sequence
//
// Thread-safety: as the embedded model's; this class adds no locking. The translator gives each
// of its workers a model of its own, on a scheduler of its own.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_QNMTV2_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_QNMTV2_MODEL_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "quillmere/device/mt/embedded/model.h"
#include "quillmere/device/mt/embedded/pipeline_files.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/translator/base/mt_model.h"

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {

class Model : public base::MTModel {
 public:
  // A loaded back-end over the pipeline files in `directory`; the embedded model's creation or
  // load failure otherwise.
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(
      std::shared_ptr<quillmere::device::inference::Scheduler> scheduler,
      quillmere::device::mt::embedded::TranslationModelSpec spec, absl::string_view directory);
  // The same over open files, keyed by the file names of the model spec's pipeline refs.
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(
      std::shared_ptr<quillmere::device::inference::Scheduler> scheduler,
      quillmere::device::mt::embedded::TranslationModelSpec spec,
      const quillmere::device::mt::embedded::FileMap& files);

  explicit Model(std::unique_ptr<quillmere::device::mt::embedded::Model> embedded_model);

  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Runs the embedded model on `batch` and returns its status unchanged.
  absl::Status Run(
      const quillmere::device::mt::embedded::Batch& batch,
      std::vector<std::vector<quillmere::device::mt::embedded::DecodedSequence>>* results)
      override;

 private:
  std::unique_ptr<quillmere::device::mt::embedded::Model> embedded_model_;
};

}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_QNMTV2_MODEL_H_
