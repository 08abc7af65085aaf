#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"

namespace varok_nmt {

OfflineBatchDecoderSpec::OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& /*options*/) {}

OfflineBatchDecoderEigen::OfflineBatchDecoderEigen(const OfflineBatchDecoderSpec& /*spec*/) {}

OfflineBatchDecoderEigen::~OfflineBatchDecoderEigen() = default;

void OfflineBatchDecoderEigen::Decode(
    const std::vector<std::string>& inputs, ThreadPool* /*pool*/,
    std::vector<std::unique_ptr<translating::offline::DecodeOut>>* outputs) {
  outputs->clear();
  for (size_t i = 0; i < inputs.size(); ++i) {
    outputs->push_back(std::make_unique<translating::offline::DecodeOut>());
  }
}

}  // namespace varok_nmt
