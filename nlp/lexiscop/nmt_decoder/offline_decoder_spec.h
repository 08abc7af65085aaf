// Configurations of the three first-generation neural decoders, made from the stored
// `nlp::NMTDecoderOptions`: the batch decoder's holds the greedy decoder's, which holds the graph
// decoder's. Each copies its own fields out of the options; the owner of the package then fills
// in what the options cannot carry (the model blob and the two vocabularies, by address and
// size).
//
//   varok_nmt::OfflineBatchDecoderSpec spec(options);
//   spec.greedy_spec.graph_spec.graph_data = model;  // must outlive the decoder
//   spec.greedy_spec.graph_spec.graph_data_size = model_size;
//   spec.greedy_spec.src_vocab_data = src_vocab;     // copied by the decoder
//   ...
//
// No value is checked here; the decoders' `Create` refuses what they cannot use.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_DECODER_SPEC_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_DECODER_SPEC_H_

#include <cstdint>

#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"

namespace varok_nmt {

// The model of the graph decoder: the blob (read in place) and its shape.
struct OfflineGraphDecoderSpec {
  OfflineGraphDecoderSpec() = default;
  // Copies fields 4 to 7; the blob stays unset.
  explicit OfflineGraphDecoderSpec(const nlp::NMTDecoderOptions& options);

  const uint8_t* graph_data = nullptr;
  uint64_t graph_data_size = 0;
  int32_t num_lstms = 0;
  // N, the width of every layer.
  int32_t num_nodes = 0;
  // S and T: vocabulary entries (rows of the embeddings).
  int32_t src_vocab_size = 0;
  int32_t trg_vocab_size = 0;
};

// The greedy decoder: the graph decoder, the vocabulary texts and the output-length limit.
struct OfflineGreedyDecoderSpec {
  OfflineGreedyDecoderSpec() = default;
  // Builds `graph_spec` and takes `max_length_factor` from field 8 (replacing the default in
  // every case); the vocabularies stay unset.
  explicit OfflineGreedyDecoderSpec(const nlp::NMTDecoderOptions& options);

  OfflineGraphDecoderSpec graph_spec;
  // The source vocabulary text and its length in bytes.
  const char* src_vocab_data = nullptr;
  uint64_t src_vocab_size = 0;
  // The target vocabulary text, or null (with size 0) when the source one serves both sides.
  const char* trg_vocab_data = nullptr;
  uint64_t trg_vocab_size = 0;
  // Output-length limit per source id.
  float max_length_factor = 2.0f;
};

// The batch decoder: the greedy decoder and the length bucketing.
struct OfflineBatchDecoderSpec {
  OfflineBatchDecoderSpec() = default;
  // Builds `greedy_spec` and copies fields 9 to 12.
  explicit OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& options);

  OfflineGreedyDecoderSpec greedy_spec;
  int32_t num_buckets = 0;
  // Length in words (counting the end marker) below which a sentence falls into bucket 0.
  int32_t min_length = 0;
  // Width of one bucket on the natural-log scale of length / min_length.
  float log_length_factor = 0.0f;
  // Most sentences in one batch; 0 or less means no limit.
  int32_t max_batch_size = 0;
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_DECODER_SPEC_H_
