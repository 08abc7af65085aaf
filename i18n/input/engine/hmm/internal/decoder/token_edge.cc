/*
 * Renders a token edge as one debug line, deriving its flags from the value and original token
 * ids.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

#include "absl/strings/str_format.h"

namespace i18n_input {
namespace engine {
namespace hmm {

std::string TokenEdge::DebugString() const {
  const uint64_t id = value.id;
  // Expanded is T when the value id differs from the original id; category is the id's bits 29 to
  // 31; joinable is T when bit 26 is clear.
  return absl::StrFormat(
      "id:%u oid:%u rs:%8.2f confident:%s expanded:%s category:%d language:%d joinable:%s ", id,
      original_value.id, ranking_score, confident ? "T" : "F",
      id == original_value.id ? "F" : "T", static_cast<int>((id >> 29) & 7), value.language,
      (id >> 26) & 1 ? "F" : "T");
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
