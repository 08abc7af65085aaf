// SentencePiece subword segmentation over the system's SentencePiece library.
//
//   nlp::SentencePieceProcessor processor;
//   RETURN_IF_ERROR(processor.LoadFromSerializedProto(model_bytes));
//   std::vector<nlp::SentencePieceProcessor::Piece> pieces;
//   RETURN_IF_ERROR(processor.Encode("hello world", &pieces));  // "▁hello" (0, 5) ...
//
// That library carries its own protobuf runtime, which cannot share a process with ours when
// linked normally, and its header clashes with our Abseil headers. So a small shim library
// (spm_shim.cc), built beside this one and linked only with SentencePiece, is loaded at first use
// with dlopen(RTLD_LOCAL | RTLD_DEEPBIND), which binds its protobuf references to its own copy.
// AddressSanitizer refuses RTLD_DEEPBIND: in such builds the shim is never loaded and every Load
// reports UNAVAILABLE, as it does when the shim cannot be found.
//
// The model type is read with this library's own copy of the model schema.
//
// Errors: model bytes come from packages; a model the library refuses gives the library's
// message as INVALID_ARGUMENT. Thread-safe after loading: encoding is const.
#ifndef NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_
#define NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/sentencepiece/sentencepiece_model.pb.h"

struct NvoSpmProcessor;

namespace nlp {

class SentencePieceProcessor {
 public:
  // One piece and its byte range in the encoded text.
  struct Piece {
    std::string piece;
    uint32_t begin = 0;
    uint32_t end = 0;
  };

  SentencePieceProcessor() = default;
  SentencePieceProcessor(const SentencePieceProcessor&) = delete;
  SentencePieceProcessor& operator=(const SentencePieceProcessor&) = delete;
  ~SentencePieceProcessor();

  // Whether the shim can be loaded in this process.
  static bool IsAvailable();

  // Loads a model from a file (a local path, or a "/memfile/" path of the file layer) or from
  // serialized bytes, replacing a model loaded before. UNAVAILABLE without the shim.
  absl::Status Load(absl::string_view path);
  absl::Status LoadFromSerializedProto(absl::string_view serialized);

  bool loaded() const { return processor_ != nullptr; }
  // The loaded model's type (UNIGRAM before a model is loaded).
  nvo_spm::TrainerSpec::ModelType model_type() const { return model_type_; }

  // The best segmentation of `text`, replacing `*pieces`.
  absl::Status Encode(absl::string_view text, std::vector<Piece>* pieces) const;
  // A sampled segmentation: unigram models sample among the `nbest_size` best (all when
  // negative; 0 and 1 mean no sampling) with smoothing `alpha`; BPE models drop merges with
  // probability `alpha`.
  absl::Status SampleEncode(absl::string_view text, int nbest_size, float alpha,
                            std::vector<Piece>* pieces) const;

 private:
  absl::Status Adopt(NvoSpmProcessor* processor, absl::string_view serialized,
                     const std::string& error);
  absl::Status Run(absl::string_view text, bool sample, int nbest_size, float alpha,
                   std::vector<Piece>* pieces) const;

  NvoSpmProcessor* processor_ = nullptr;
  nvo_spm::TrainerSpec::ModelType model_type_ = nvo_spm::TrainerSpec::UNIGRAM;
};

}  // namespace nlp

#endif  // NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_
