// The first-generation neural batch decoder and its configuration.
//
// Stand-in: the recurrent decoders are not built yet. A decoder can be configured and owned, but
// it holds no model and decodes nothing: every input comes back as an empty sentence. `Decode` is
// virtual so that tests can replace it.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"
#include "translating/offline/rapid_response/decode_out.h"

class ThreadPool;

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
  virtual ~OfflineBatchDecoderEigen();

  // Decodes the preprocessed inputs (word pieces separated by spaces) as one batch, on `pool`
  // when one is given, and replaces `outputs` by one sentence per input, in input order.
  virtual void Decode(const std::vector<std::string>& inputs, ThreadPool* pool,
                      std::vector<std::unique_ptr<translating::offline::DecodeOut>>* outputs);
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
