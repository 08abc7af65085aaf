#include "translating/offline/rapid_response/nmt_rapid_response.h"

namespace translating {
namespace offline {

NMTRapidResponse::NMTRapidResponse(absl::string_view /*rules*/, bool /*flag*/) {}

NMTRapidResponse::~NMTRapidResponse() = default;

}  // namespace offline
}  // namespace translating
