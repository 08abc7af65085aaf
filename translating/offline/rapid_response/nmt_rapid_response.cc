#include "translating/offline/rapid_response/nmt_rapid_response.h"

namespace translating {
namespace offline {

NMTRapidResponse::NMTRapidResponse(absl::string_view /*rules*/, bool /*flag*/) {}

NMTRapidResponse::~NMTRapidResponse() = default;

bool NMTRapidResponse::ApplyRules(absl::Span<const std::string> /*source_words*/,
                                  DecodeOut* /*result*/) const {
  return false;
}

}  // namespace offline
}  // namespace translating
