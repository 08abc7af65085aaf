// Neural rapid-response rules: corrections applied to the output of a neural model.
//
// Stand-in: the rule parser is not built yet. A rule set reads nothing from its bytes, holds no
// rules and so never changes a translation. `ApplyRules` is virtual so that tests can replace it.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_

#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "translating/offline/rapid_response/decode_out.h"

namespace translating {
namespace offline {

class NMTRapidResponse {
 public:
  NMTRapidResponse(absl::string_view rules, bool flag);
  NMTRapidResponse(const NMTRapidResponse&) = delete;
  NMTRapidResponse& operator=(const NMTRapidResponse&) = delete;
  virtual ~NMTRapidResponse();

  // Applies the word rules to a decoded sentence whose attention rows match `source_words`;
  // true when it changed `result`. Without rules, false at once.
  virtual bool ApplyRules(absl::Span<const std::string> source_words, DecodeOut* result) const;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
