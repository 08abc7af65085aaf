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
// Errors: model bytes come from packages; a model the library refuses gives the library's own
// status code and message, as do encoder and decoder failures. Thread-safe after loading:
// encoding, decoding and the id queries are const.
#ifndef NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_
#define NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/sentencepiece/sentencepiece_model.pb.h"

struct NvoSpmProcessor;

namespace nlp {

class SentencePieceProcessor {
 public:
  // One piece: its text in the vocabulary, its id, the text it stands for in the input
  // (`surface`, empty for control pieces such as the end-of-sentence piece) and that text's byte
  // range in the encoded text.
  struct Piece {
    std::string piece;
    uint32_t begin = 0;
    uint32_t end = 0;
    int id = 0;
    std::string surface;
  };

  SentencePieceProcessor() = default;
  SentencePieceProcessor(const SentencePieceProcessor&) = delete;
  SentencePieceProcessor& operator=(const SentencePieceProcessor&) = delete;
  ~SentencePieceProcessor();

  // Whether the shim can be loaded in this process.
  static bool IsAvailable();

  // Loads a model from a file (any path of the file layer: on disk, or under "/memfile/") or
  // from serialized bytes, replacing a model loaded before. UNAVAILABLE without the shim.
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

  // Sets the encoder's extra options ("eos", "bos:eos", "reverse"); the library's status.
  absl::Status SetEncodeExtraOptions(absl::string_view options);

  // Decodes `ids` into the pieces decoding gives, replacing `*pieces`: each with its id and its
  // decoded text in `surface` (word-boundary marks already turned into spaces); `piece`, `begin`
  // and `end` are left empty. An id outside the vocabulary gives OUT_OF_RANGE.
  absl::Status DecodeIds(absl::Span<const int> ids, std::vector<Piece>* pieces) const;

  // The number of pieces of the vocabulary, the end-of-sentence id (-1 when the model has none)
  // and whether `id` is the unknown piece's id (false outside the vocabulary). A model must be
  // loaded.
  int GetPieceSize() const;
  int eos_id() const;
  bool IsUnknown(int id) const;

 private:
  absl::Status Adopt(NvoSpmProcessor* processor, absl::string_view serialized, int code,
                     const std::string& error);
  absl::Status Run(absl::string_view text, bool sample, int nbest_size, float alpha,
                   std::vector<Piece>* pieces) const;

  NvoSpmProcessor* processor_ = nullptr;
  nvo_spm::TrainerSpec::ModelType model_type_ = nvo_spm::TrainerSpec::UNIGRAM;
};

}  // namespace nlp

#endif  // NLP_SENTENCEPIECE_SENTENCEPIECE_PROCESSOR_H_
