// `security::context::SecurityContext`: the security context an execution context
// (base/context.h) carries by counted reference. This library attaches no credentials to it; it
// exists so that work can carry a caller's security context across threads unchanged.
#ifndef SECURITY_CONTEXT_SECURITY_CONTEXT_H_
#define SECURITY_CONTEXT_SECURITY_CONTEXT_H_

#include "base/context.h"

namespace security {
namespace context {

// Its own holder: handed to a `base::ContextBuilder`, it becomes the built context's security.
class SecurityContext : public base::Context::InternalSecurityBase {
 public:
  SecurityContext() = default;
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  ~SecurityContext() override;

  SecurityContext* ReleaseSecurityContext() override { return this; }
};

}  // namespace context
}  // namespace security

#endif  // SECURITY_CONTEXT_SECURITY_CONTEXT_H_
