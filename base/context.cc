#include "base/context.h"

#include <utility>

namespace base {

Context::Context(ThreadInitType) : Context(*CurrentContext()) {}

void Context::Swap(Context* other) { std::swap(deadline_, other->deadline_); }

void Context::RestoreFrom(Context* saved) { Swap(saved); }

Context* CurrentContext() {
  thread_local Context current(Context::kDefault);
  return &current;
}

void SwapCurrentContext(Context* context) { CurrentContext()->Swap(context); }

void RestoreCurrentContext(Context* context) { CurrentContext()->RestoreFrom(context); }

WithContext::WithContext(const Context& context) : context_(context) {
  SwapCurrentContext(&context_);
}

WithContext::WithContext(Context&& context) : context_(std::move(context)) {
  SwapCurrentContext(&context_);
}

WithContext::~WithContext() { RestoreCurrentContext(&context_); }

Context ContextBuilder::BuildValue() const {
  Context context(*base_);
  if (deadline_set_) context.deadline_ = deadline_;
  return context;
}

Context* ContextBuilder::Build() const { return new Context(BuildValue()); }

}  // namespace base
