// One decoded target sequence, as a run of the embedded translation model returns it for each
// finished hypothesis of a source sequence.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

struct DecodedSequence {
  // The hypothesis's normalised score.
  float score = 0.0f;
  // The target ids, the end id last.
  std::vector<int32_t> ids;
  // For each target position, the attention over the source positions.
  std::vector<std::vector<float>> atten_probs;

  // "Segment score=-1.5: [4, 2]", then "\nAttention probabilities:\n" and one line
  // "<id>: [<values>]" per position; numbers with six significant digits. `ids` and `atten_probs`
  // must have the same length (fatal otherwise).
  std::string DebugString() const;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_DECODED_SEQUENCE_H_
