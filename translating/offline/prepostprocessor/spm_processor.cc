/*
 * Builds an SpmProcessor from a model file path or from an open file handle, loads the
 * SentencePiece model from the handle's bytes in Load, and wraps encoding and decoding into plain
 * vectors. The path form opens the file and hands the handle to the handle form. The handle form
 * constructs the processor and then calls Load, so a processor is returned only after its model
 * loaded. Every status from below is passed on through StatusBuilder.
 */
#include "translating/offline/prepostprocessor/spm_processor.h"

#include <utility>

#include "file/base/path.h"
#include "translating/offline/podvault/file_handle.h"
#include "util/task/status_builder.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

absl::StatusOr<std::unique_ptr<SpmProcessor>> SpmProcessor::Create(
    const SentencePieceModelParams& params, absl::string_view directory) {
  const std::string path = file::internal::JoinPathImpl(true, {directory, params.model_filename()});
  absl::StatusOr<std::shared_ptr<const podvault::FileHandle>> handle =
      podvault::FileHandle::Create(path);
  // A file that cannot be opened stops creation here with the file layer's status.
  if (!handle.ok()) return util::StatusBuilder(handle.status());
  return Create(params, *std::move(handle));
}

absl::StatusOr<std::unique_ptr<SpmProcessor>> SpmProcessor::Create(
    const SentencePieceModelParams& params, std::shared_ptr<const FileHandle> model_file) {
  auto processor = std::make_unique<SpmProcessor>(params, std::move(model_file));
  const absl::Status loaded = processor->Load();
  if (!loaded.ok()) return util::StatusBuilder(loaded);
  return processor;
}

SpmProcessor::SpmProcessor(const SentencePieceModelParams& params,
                           std::shared_ptr<const FileHandle> model_file)
    : params_(params), model_file_(std::move(model_file)) {}

SpmProcessor::~SpmProcessor() = default;

absl::Status SpmProcessor::Load() {
  // A fresh processor object replaces any earlier one before loading, so a reload never builds on
  // a previous model.
  sentencepiece_processor_ = std::make_unique<nlp::SentencePieceProcessor>();
  if (model_file_ == nullptr) {
    return util::InvalidArgumentErrorBuilder() << "No model file for " << params_.model_filename();
  }
  absl::Status status = sentencepiece_processor_->LoadFromSerializedProto(
      absl::string_view(model_file_->data(), model_file_->length()));
  // The "eos" option is set only after the model loaded, and `status` keeps whichever step failed
  // first.
  if (status.ok()) status = sentencepiece_processor_->SetEncodeExtraOptions("eos");
  if (!status.ok()) {
    // Nothing may use a processor whose model did not load.
    sentencepiece_processor_.reset();
    return util::StatusBuilder(status);
  }
  return absl::OkStatus();
}

absl::StatusOr<SpmProcessor::EncodeOutput> SpmProcessor::Encode(absl::string_view text) const {
  std::vector<nlp::SentencePieceProcessor::Piece> pieces;
  const absl::Status status = sentencepiece_processor_->Encode(text, &pieces);
  if (!status.ok()) return util::StatusBuilder(status);
  EncodeOutput output;
  // `tokens` and `ids` stay parallel, one entry per piece in order; the surfaces are moved out of
  // `pieces` rather than copied.
  output.tokens.reserve(pieces.size());
  output.ids.reserve(pieces.size());
  for (nlp::SentencePieceProcessor::Piece& piece : pieces) {
    output.tokens.push_back(std::move(piece.surface));
    output.ids.push_back(piece.id);
  }
  return output;
}

absl::StatusOr<std::vector<std::string>> SpmProcessor::Decode(const std::vector<int>& ids) const {
  std::vector<nlp::SentencePieceProcessor::Piece> pieces;
  const absl::Status status = sentencepiece_processor_->DecodeIds(ids, &pieces);
  if (!status.ok()) return util::StatusBuilder(status);
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  for (nlp::SentencePieceProcessor::Piece& piece : pieces) {
    // Pieces with the unknown id give "<unk>" instead of their surface.
    texts.push_back(sentencepiece_processor_->IsUnknown(piece.id) ? std::string("<unk>")
                                                                 : std::move(piece.surface));
  }
  return texts;
}

// Dereferences the processor, so it needs a model that loaded, as Create ensures.
int SpmProcessor::EosId() const { return sentencepiece_processor_->eos_id(); }

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
