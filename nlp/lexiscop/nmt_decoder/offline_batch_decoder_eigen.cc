#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"

namespace varok_nmt {

OfflineBatchDecoderSpec::OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& /*options*/) {}

OfflineBatchDecoderEigen::OfflineBatchDecoderEigen(const OfflineBatchDecoderSpec& /*spec*/) {}

OfflineBatchDecoderEigen::~OfflineBatchDecoderEigen() = default;

}  // namespace varok_nmt
