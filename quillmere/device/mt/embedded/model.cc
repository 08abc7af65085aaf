/*
 * Builds and runs the encoder-decoder translation model. Both `Create` overloads construct a
 * `Model` holding either a file map or a directory name, then `Load` creates the `Encoder` and
 * then the `Decoder` from the same scheduler and spec, and a load failure discards the model.
 * `Run` encodes the batch and hands the encoder's tensor to the decoder, so each run passes
 * through the encoder before the decoder.
 */
#include "quillmere/device/mt/embedded/model.h"

#include <utility>

#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

Model::Model(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
             std::string model_dir, FileMap files)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      files_(std::move(files)) {}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const FileMap& files) {
  // The constructor is private, so `std::make_unique` cannot reach it and the model is built with
  // `new` inside this member.
  std::unique_ptr<Model> model(
      new Model(std::move(scheduler), std::move(spec), std::string(), files));
  RETURN_IF_ERROR(model->Load());
  return model;
}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view directory) {
  // The empty `FileMap` makes `Load` take the directory branch.
  std::unique_ptr<Model> model(
      new Model(std::move(scheduler), std::move(spec), std::string(directory), FileMap()));
  RETURN_IF_ERROR(model->Load());
  return model;
}

absl::Status Model::Load() {
  std::unique_ptr<Encoder> encoder;
  std::unique_ptr<Decoder> decoder;
  // A non-empty map selects file-based loading; a map-based `Create` given an empty map falls
  // through to `model_dir_`, which is then the empty string.
  if (!files_.empty()) {
    ASSIGN_OR_RETURN(encoder, Encoder::Create(scheduler_, spec_, files_));
    ASSIGN_OR_RETURN(decoder, Decoder::Create(scheduler_, spec_, files_));
  } else {
    ASSIGN_OR_RETURN(encoder, Encoder::Create(scheduler_, spec_, model_dir_));
    ASSIGN_OR_RETURN(decoder, Decoder::Create(scheduler_, spec_, model_dir_));
  }
  // The members are assigned only after both parts were created, so a failed `Load` leaves any
  // earlier encoder and decoder in place.
  encoder_ = std::move(encoder);
  decoder_ = std::move(decoder);
  return absl::OkStatus();
}

absl::Status Model::Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* results) {
  EncodedBatch encoded;
  RETURN_IF_ERROR(encoder_->Run(batch, &encoded));
  // The encoder leaves `encoded.tensor` null for a batch without sequences, so the decoder is
  // skipped and `results` keeps its contents.
  if (encoded.tensor == nullptr) return absl::OkStatus();
  return decoder_->Run(batch, *encoded.tensor, results);
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
