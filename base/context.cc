/*
 * Keeps a per-thread Context that holds a trace context, a shared reference-counted security
 * holder and a deadline, and provides scoped helpers that install a value in the calling thread's
 * context and put the previous one back on destruction. Security holders are shared by count: each
 * copy takes a reference, each destructor drops one, and the last drop deletes the holder together
 * with the security context it owns. The scoped helpers swap in their constructors and swap or
 * restore in their destructors, so on one thread they must be destroyed in reverse order of
 * creation.
 */
#include "base/context.h"

#include <utility>

#include "base/per_thread.h"
#include "security/context/security_context.h"

namespace base {
namespace {

// Runs the first time a thread asks for its context through CurrentContext; before that, the
// no-alloc lookups below return null.
Context* NewThreadContext() { return new Context(Context::kDefault); }

}  // namespace

PER_THREAD_VARIABLE_MADE_BY(Context, per_thread_context, NewThreadContext);

void RefcountedSecurity::Unref() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
  // acquire-release ordering makes other holders' writes visible before the delete.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

RefcountedSecurity::~RefcountedSecurity() { delete security_; }

Context::InternalSecurityBase::~InternalSecurityBase() = default;
void Context::InternalSecurityBase::UnusedKeyMethod() {}

// Takes over the reference already counted in `security` without adding another; a null trace
// leaves trace_ as constructed.
Context::Context(const TraceContext* trace, RefcountedSecurity* security, absl::Time deadline)
    : security_(security), deadline_(deadline) {
  if (trace != nullptr) trace->CopyTo(&trace_);
}

// kEmpty leaves every member as constructed; any other kind shares the current thread's security
// with a new reference and copies its deadline, and only kCopyCurrent also takes the trace from
// the thread.
Context::Context(Initializer kind) {
  if (kind == kEmpty) return;
  const Context& current = *CurrentContext();
  security_ = SecurityAccess::RefIfNotNull(current.security_);
  deadline_ = current.deadline_;
  if (kind == kCopyCurrent) trace_.FromThread();
}

Context::Context(ThreadInitType) : Context(*CurrentContext()) {}

Context::Context(const Context& other)
    : trace_(&other.trace_),
      security_(SecurityAccess::RefIfNotNull(other.security_)),
      deadline_(other.deadline_) {}

// The source is left with null security so that its destructor drops no reference that now belongs
// here.
Context::Context(Context&& other) noexcept
    : security_(other.security_), deadline_(other.deadline_) {
  trace_.Swap(&other.trace_);
  other.security_ = nullptr;
}

Context& Context::operator=(const Context& other) {
  if (this == &other) return *this;
  other.trace_.CopyTo(&trace_);
  RefcountedSecurity* old = security_;
  // The new reference is taken before the old one is dropped, so when both point to the same
  // holder with a count of 1 it is not deleted in between.
  security_ = SecurityAccess::RefIfNotNull(other.security_);
  SecurityAccess::UnrefSecurity(old);
  deadline_ = other.deadline_;
  return *this;
}

Context& Context::operator=(Context&& other) noexcept {
  if (this == &other) return *this;
  trace_.AbandonTracer();
  RestoreTraceContextFrom(&trace_, &other.trace_);
  // Swapping hands this object's old reference to `other`, which drops it when destroyed.
  std::swap(security_, other.security_);
  deadline_ = other.deadline_;
  return *this;
}

Context::~Context() { SecurityAccess::UnrefSecurity(security_); }

security::context::SecurityContext* Context::security() const {
  return SecurityAccess::ExtractSecurityContext(security_);
}

void Context::Swap(Context* other) {
  trace_.Swap(&other->trace_);
  std::swap(security_, other->security_);
  std::swap(deadline_, other->deadline_);
}

// Unlike Swap, the deadline is copied rather than exchanged; the security reference swapped out
// leaves with `saved` and is dropped when `saved` is destroyed.
void Context::RestoreFrom(Context* saved) {
  RestoreTraceContextFrom(&trace_, &saved->trace_);
  std::swap(security_, saved->security_);
  deadline_ = saved->deadline_;
}

Context* CurrentContext() { return ThreadLocal_per_thread_context::pointer(); }

Context* BackgroundContext() {
  // Never deleted, so it outlives static destruction; it is built once by the first caller and, as
  // kDefault, takes that thread's security and deadline.
  static Context* const background = new Context(Context::kDefault);
  return background;
}

void SwapCurrentContext(Context* context) { CurrentContext()->Swap(context); }
void RestoreCurrentContext(Context* context) { CurrentContext()->RestoreFrom(context); }

void SwapCurrentTraceContext(TraceContext* trace) {
  internal::MutableCurrentContext::MutableCurrentTrace()->Swap(trace);
}

void RestoreCurrentTraceContextFrom(TraceContext* trace) {
  RestoreTraceContextFrom(internal::MutableCurrentContext::MutableCurrentTrace(), trace);
}

const TraceContext* CurrentTraceContextNoAlloc() {
  // Reports null for a thread that never built its context, instead of creating one.
  const Context* current = ThreadLocal_per_thread_context::pointer_no_alloc();
  return current == nullptr ? nullptr : &current->trace_context();
}

const char* CurrentThreadStatus() {
  const Context* current = ThreadLocal_per_thread_context::pointer_no_alloc();
  return current == nullptr ? nullptr : current->thread_status();
}

void SetCurrentThreadStatus(const char* status) { CurrentContext()->set_thread_status(status); }

void CurrentTraceContextChanging(TraceContext*, TraceContext*) {}
void CurrentCensusHandleChanging(TraceContext*, CensusHandle*) {}

TraceContext* internal::MutableCurrentContext::MutableCurrentTrace() {
  return const_cast<TraceContext*>(&CurrentContext()->trace_context());
}

CensusHandle* CensusAccess::GetCurrentHandle() {
  return internal::MutableCurrentContext::MutableCurrentTrace()->mutable_census_handle();
}

void CensusAccess::SwapCurrentHandle(CensusHandle* handle) { GetCurrentHandle()->Swap(handle); }

RefcountedSecurity* SecurityAccess::RefSecurity(security::context::SecurityContext* security) {
  return new RefcountedSecurity(security);
}

void SecurityAccess::UnrefSecurity(RefcountedSecurity* security) {
  if (security != nullptr) security->Unref();
}

RefcountedSecurity* SecurityAccess::RefIfNotNull(RefcountedSecurity* security) {
  if (security != nullptr) security->Ref();
  return security;
}

security::context::SecurityContext* SecurityAccess::ExtractSecurityContext(
    RefcountedSecurity* security) {
  return security == nullptr ? nullptr : security->security();
}

void SecurityAccess::SwapCurrentSecurity(RefcountedSecurity** security) {
  CurrentContext()->SwapSecurity(security);
}

ContextBuilder& ContextBuilder::set_security_context(
    std::unique_ptr<security::context::SecurityContext>&& security) {
  security_set_ = true;
  pending_security_ = std::move(security);
  return *this;
}

ContextBuilder& ContextBuilder::set_security_context(
    std::unique_ptr<Context::InternalSecurityBase> holder) {
  security_set_ = true;
  pending_security_ = std::move(holder);
  return *this;
}

ContextBuilder& ContextBuilder::adopt_security_context(security::context::SecurityContext* security) {
  security_set_ = true;
  pending_security_.reset(security);
  return *this;
}

// base_ is dereferenced for each of security, trace and deadline that was not set explicitly, so
// it must then be non-null.
Context ContextBuilder::BuildValue() {
  RefcountedSecurity* security;
  if (security_set_) {
    security::context::SecurityContext* handed_over = nullptr;
    if (pending_security_ != nullptr) {
      Context::InternalSecurityBase* holder = pending_security_.release();
      handed_over = holder->ReleaseSecurityContext();
      // A security context is its own holder; any other holder is done once it handed over.
      if (handed_over != holder) delete holder;
    }
    // An explicit null still gets its own holder, so setting no security clears it instead of
    // inheriting base's.
    security = new RefcountedSecurity(handed_over);
  } else {
    security = SecurityAccess::RefIfNotNull(base_->security_);
  }
  const TraceContext* trace = trace_ != nullptr ? trace_ : &base_->trace_;
  return Context(trace, security, deadline_set_ ? deadline_ : base_->deadline_);
}

// The caller owns the returned context.
Context* ContextBuilder::Build() { return new Context(BuildValue()); }

WithContext::WithContext(const Context& context) : context_(context) {
  // After the swap, context_ holds the thread's previous context until the destructor restores it.
  SwapCurrentContext(&context_);
}

WithContext::WithContext(Context&& context) : context_(std::move(context)) {
  SwapCurrentContext(&context_);
}

WithContext::~WithContext() { RestoreCurrentContext(&context_); }

WithDeadline::WithDeadline(absl::Time deadline) {
  Context* current = CurrentContext();
  // Only a tighter deadline is installed: with 5 s left, asking for 10 s swaps nothing, while
  // asking for 2 s swaps it in and keeps the old deadline in saved_ until destruction.
  if (deadline < current->deadline()) {
    saved_ = deadline;
    current->SwapDeadline(&saved_);
    installed_ = true;
  }
}

WithDeadline::~WithDeadline() {
  if (installed_) CurrentContext()->SwapDeadline(&saved_);
}

WithCensusHandle::WithCensusHandle(const CensusHandle& handle) : handle_(handle) {
  // The swap leaves the thread's old handle in handle_, and the destructor's second swap exchanges
  // them back.
  CensusAccess::SwapCurrentHandle(&handle_);
}

WithCensusHandle::WithCensusHandle(CensusHandle&& handle) : handle_(std::move(handle)) {
  CensusAccess::SwapCurrentHandle(&handle_);
}

WithCensusHandle::~WithCensusHandle() { CensusAccess::SwapCurrentHandle(&handle_); }

// The saved status may be null when the thread has no context yet; it is put back unchanged on
// destruction.
WithThreadStatus::WithThreadStatus(const char* status) : saved_(CurrentThreadStatus()) {
  SetCurrentThreadStatus(status);
}

WithThreadStatus::~WithThreadStatus() { SetCurrentThreadStatus(saved_); }

}  // namespace base
