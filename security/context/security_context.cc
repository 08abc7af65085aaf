#include "security/context/security_context.h"

namespace security {
namespace context {

SecurityContext::~SecurityContext() = default;

}  // namespace context
}  // namespace security
