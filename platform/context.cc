/*
 * Provides the lazily created process-wide default context.
 */
#include "platform/context.h"

std::shared_ptr<NVOContext> NVOContext::defaultContext() {
  // Built once on first call, never destroyed, so it stays valid during process exit.
  static std::shared_ptr<NVOContext>* const context =
      new std::shared_ptr<NVOContext>(std::make_shared<NVOContext>("__DEFAULT__"));
  return *context;
}
