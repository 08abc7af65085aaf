// Neural rapid-response rules: corrections applied to the output of a neural model.
//
// Stand-in: the rule parser is not built yet. A rule set reads nothing from its bytes, holds no
// rules and so never changes a translation.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_

#include "absl/strings/string_view.h"

namespace translating {
namespace offline {

class NMTRapidResponse {
 public:
  NMTRapidResponse(absl::string_view rules, bool flag);
  NMTRapidResponse(const NMTRapidResponse&) = delete;
  NMTRapidResponse& operator=(const NMTRapidResponse&) = delete;
  ~NMTRapidResponse();
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
