// The entry point of the first-generation neural translator: translates the preprocessed,
// WordPiece-segmented sentences of one request (space-separated token strings) into one
// `translating::offline::DecodeOut` per sentence, in input order.
//
//   varok_nmt::OfflineBatchDecoderSpec spec(options);
//   ... fill in the model blob and the vocabularies (offline_decoder_spec.h) ...
//   ASSIGN_OR_RETURN(auto decoder, varok_nmt::OfflineBatchDecoderEigen::Create(spec));
//   decoder->Decode(sentences, /*pool=*/nullptr, &outputs);
//
// It does no neural arithmetic itself: it sorts the sentences into length buckets (logarithmic
// widths above `min_length` words), cuts each bucket into batches of at most `max_batch_size`
// sentences, and runs each batch through the greedy decoder, one after the other or in parallel
// on a thread pool. A single sentence skips the bucketing.
//
// Errors: options, model and vocabularies are package data. `Create` refuses what it cannot use
// with INVALID_ARGUMENT whose message is the failed condition (for example
// "spec_.num_buckets > 0"), checking the batching settings before the model. `Decode` reports no
// error: it fills every output slot.
//
// Thread-safety: immutable after creation; `Decode` may run on several threads at once. With a
// pool, the pool must have started its workers; `Decode` blocks until every batch is done.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "nlp/lexiscop/nmt_decoder/offline_decoder_spec.h"
#include "translating/offline/rapid_response/decode_out.h"

class ThreadPool;

namespace varok_nmt {

class OfflineGreedyDecoderEigen;

class OfflineBatchDecoderEigen {
 public:
  using DecodeOut = translating::offline::DecodeOut;

  // One batch: the prepared words of each sentence (tokens reversed, then "</s>") and its
  // position in the list given to Decode.
  struct Batch {
    std::vector<std::vector<std::string>> inputs;
    std::vector<int32_t> input_indices;
  };

  // Checks the batching settings, then creates the greedy decoder (which reads the model and the
  // vocabularies).
  static absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> Create(
      const OfflineBatchDecoderSpec& spec);

  OfflineBatchDecoderEigen(const OfflineBatchDecoderEigen&) = delete;
  OfflineBatchDecoderEigen& operator=(const OfflineBatchDecoderEigen&) = delete;
  virtual ~OfflineBatchDecoderEigen();

  // Translates every input (tokens separated by spaces) and replaces `outputs` by exactly one
  // non-empty entry per input, entry i belonging to input i. `pool` may be null.
  virtual void Decode(const std::vector<std::string>& inputs, ThreadPool* pool,
                      std::vector<std::unique_ptr<DecodeOut>>* outputs);

  // Sorts the inputs into `num_buckets` lists of batches (bucket 0 first, batches in creation
  // order); `num_batches` receives the total.
  void GenerateBatches(const std::vector<std::string>& inputs,
                       std::vector<std::vector<Batch>>* batches, int* num_batches) const;
  // Decodes one batch into the output slots named by its `input_indices`.
  void DoOneBatch(const Batch& batch_info,
                  std::vector<std::unique_ptr<DecodeOut>>* outputs) const;
  // The bucket of a sentence of `length` prepared words.
  int CalculateBatchIdx(int length) const;

 protected:
  // For test doubles that replace Decode; such a decoder has no model.
  OfflineBatchDecoderEigen();

 private:
  struct Settings {
    int32_t num_buckets = 0;
    int32_t min_length = 0;
    float log_length_factor = 0.0f;
    int32_t max_batch_size = 0;
  };

  std::unique_ptr<OfflineGreedyDecoderEigen> greedy_decoder_;
  Settings spec_;
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
