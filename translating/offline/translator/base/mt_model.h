// The interface every model back-end of the neural translator implements: translate one batch of
// source sequences into decoded hypotheses.
//
// The translator holds its back-ends behind `MTModel` and calls `Run` once per batch that the
// length-bucketed dispatcher produced.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_

#include <vector>

#include "absl/status/status.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
class Batch;
struct DecodedSequence;
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

namespace translating {
namespace offline {
namespace translator {
namespace base {

class MTModel {
 public:
  virtual ~MTModel() = default;

  // Translates every sequence of `batch` and fills `output` with one list of decoded hypotheses
  // per input sequence, in batch order, each list best first. The caller reads `output` only when
  // the returned status is OK. Whether concurrent calls are allowed is up to the back-end.
  virtual absl::Status Run(
      const quillmere::device::mt::embedded::Batch& batch,
      std::vector<std::vector<quillmere::device::mt::embedded::DecodedSequence>>* output) = 0;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_MT_MODEL_H_
