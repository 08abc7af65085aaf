// Turns text into the subword pieces and ids of a SentencePiece model, and ids back into text
// pieces, for a neural translation model whose tokenizers are SentencePiece models.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<SpmProcessor> source,
//                    SpmProcessor::Create(params, file_handles.at(params.model_filename())));
//   ASSIGN_OR_RETURN(SpmProcessor::EncodeOutput encoded, source->Encode("Hello world."));
//   // encoded.ids ends with source->EosId().
//
// The model is loaded with the encoder option "eos", so every encoding ends with the
// end-of-sentence piece. Encoding gives the model's single best segmentation.
//
// Errors: every failure comes from below and is passed on with this class's location added: the
// file layer's status when the model file cannot be opened, and SentencePiece's own status
// (code and message) when the bytes are not a model or when encoding or decoding fails. Where
// SentencePiece cannot be loaded into the process (AddressSanitizer builds), Create reports
// UNAVAILABLE.
//
// Thread-safety: a created processor is read-only; Encode, Decode and EosId may run
// concurrently. Load replaces the model and must not run concurrently with anything else.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "translating/offline/prepostprocessor/sentence_piece_model_params.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

class SpmProcessor {
 public:
  using FileHandle = quillmere::device::mt::embedded::FileHandle;

  // The encoding of one text: per piece, in order, the span of the text it covers and its id.
  struct EncodeOutput {
    std::vector<std::string> tokens;
    std::vector<int32_t> ids;
  };

  // Loads the model file `params.model_filename()` below `directory`; a file name beginning with
  // '/' is opened as it stands.
  static absl::StatusOr<std::unique_ptr<SpmProcessor>> Create(
      const SentencePieceModelParams& params, absl::string_view directory);
  // Loads the model from the bytes of `model_file`, which the processor keeps.
  static absl::StatusOr<std::unique_ptr<SpmProcessor>> Create(
      const SentencePieceModelParams& params, std::shared_ptr<const FileHandle> model_file);

  // Keeps the parameters and the handle; loads nothing.
  SpmProcessor(const SentencePieceModelParams& params, std::shared_ptr<const FileHandle> model_file);
  SpmProcessor(const SpmProcessor&) = delete;
  SpmProcessor& operator=(const SpmProcessor&) = delete;
  ~SpmProcessor();

  // Loads (or reloads) the model from the handle's bytes and sets the encoder option "eos".
  absl::Status Load();

  // The pieces and ids of `text`, ending with the end-of-sentence piece.
  absl::StatusOr<EncodeOutput> Encode(absl::string_view text) const;
  // The text of each piece that decoding `ids` gives, in order: "<unk>" for the unknown piece,
  // otherwise its decoded text (word boundaries already turned into spaces).
  absl::StatusOr<std::vector<std::string>> Decode(const std::vector<int>& ids) const;
  // The model's end-of-sentence id.
  int EosId() const;

 private:
  std::unique_ptr<nlp::SentencePieceProcessor> sentencepiece_processor_;
  const SentencePieceModelParams params_;
  const std::shared_ptr<const FileHandle> model_file_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_
