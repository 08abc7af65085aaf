/*
 * Fills the three decoder specs from the options. Each constructor copies its own fields and
 * builds the nested spec from the same options, so a batch spec made this way carries every
 * decoder's settings. The blob and vocabulary pointers stay null, with size 0.
 */
#include "nlp/lexiscop/nmt_decoder/offline_decoder_spec.h"

namespace varok_nmt {

OfflineGraphDecoderSpec::OfflineGraphDecoderSpec(const nlp::NMTDecoderOptions& options)
    : num_lstms(options.num_lstms()),
      num_nodes(options.num_nodes()),
      src_vocab_size(options.src_vocab_size()),
      trg_vocab_size(options.trg_vocab_size()) {}

OfflineGreedyDecoderSpec::OfflineGreedyDecoderSpec(const nlp::NMTDecoderOptions& options)
    : graph_spec(options), max_length_factor(options.max_length_factor()) {}

OfflineBatchDecoderSpec::OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& options)
    : greedy_spec(options),
      num_buckets(options.num_buckets()),
      min_length(options.min_length()),
      log_length_factor(options.log_length_factor()),
      max_batch_size(options.max_batch_size()) {}

}  // namespace varok_nmt
