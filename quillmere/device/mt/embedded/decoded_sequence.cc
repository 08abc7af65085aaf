/*
 * Formats a decoded sequence for logs: the score and ids on one line, then one line of attention
 * values per target id.
 */
#include "quillmere/device/mt/embedded/decoded_sequence.h"

#include <string>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

// The header is built before the check, but a length mismatch still ends the process before any
// text is returned.
std::string DecodedSequence::DebugString() const {
  std::string text = absl::StrCat("Segment score=", score, ": [", absl::StrJoin(ids, ", "), "]");
  CHECK(ids.size() == atten_probs.size());
  absl::StrAppend(&text, "\nAttention probabilities:\n");
  for (size_t i = 0; i < ids.size(); ++i) {
    absl::StrAppend(&text, ids[i], ": [", absl::StrJoin(atten_probs[i], ", "), "]\n");
  }
  return text;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
