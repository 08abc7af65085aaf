// The first-generation neural batch decoder and its configuration.
//
// Stand-in: the recurrent decoders are not built yet. A decoder can be configured and owned, but
// it holds no model and decodes nothing.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_

#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"

namespace varok_nmt {

// A batch decoder configuration made from the stored options.
class OfflineBatchDecoderSpec {
 public:
  explicit OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& options);
};

class OfflineBatchDecoderEigen {
 public:
  explicit OfflineBatchDecoderEigen(const OfflineBatchDecoderSpec& spec);
  OfflineBatchDecoderEigen(const OfflineBatchDecoderEigen&) = delete;
  OfflineBatchDecoderEigen& operator=(const OfflineBatchDecoderEigen&) = delete;
  ~OfflineBatchDecoderEigen();
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
