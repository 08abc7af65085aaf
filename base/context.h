// `base::Context`: the execution context that travels with a unit of work: a request trace
// context (base/trace_context.h, with the thread-status text), a counted reference to a security
// context and a deadline.
//
// Every thread has one current context, made on first use in a per-thread variable and freed at
// thread exit. Code that hands work to another thread copies the current context into the work
// item and installs it while the work runs:
//
//   base::Context captured(base::Context::kThread);   // on the submitting thread
//   ...
//   base::WithContext scope(std::move(captured));     // on the running thread
//
// The scoped setters `WithContext`, `WithDeadline`, `WithCensusHandle` and `WithThreadStatus`
// change one aspect of the current context for a scope and put it back afterwards.
// `ContextBuilder` makes a new context from a base with some parts replaced.
//
// A context belongs to one thread at a time and has no lock; the counts of the security holder,
// tracer and census object it shares are atomic. Nothing here reports errors.
#ifndef BASE_CONTEXT_H_
#define BASE_CONTEXT_H_

#include <atomic>
#include <memory>
#include <utility>

#include "absl/time/time.h"
#include "base/census_handle.h"
#include "base/trace_context.h"

namespace security {
namespace context {
class SecurityContext;
}  // namespace context
}  // namespace security

namespace base {

class Context;
class ContextBuilder;
class SecurityAccess;

// A counted holder of a security context (owned, may be null). Starts with one count; the last
// release deletes the holder and its security context.
class RefcountedSecurity {
 public:
  explicit RefcountedSecurity(security::context::SecurityContext* security)
      : security_(security) {}
  RefcountedSecurity(const RefcountedSecurity&) = delete;
  RefcountedSecurity& operator=(const RefcountedSecurity&) = delete;

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Unref();

  security::context::SecurityContext* security() const { return security_; }
  int ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

 private:
  ~RefcountedSecurity();

  security::context::SecurityContext* security_;
  std::atomic<int> ref_count_{1};
};

class Context {
 public:
  enum DefaultInitType { kDefault };
  enum ThreadInitType { kThread };
  // 0: nothing of the current context; 1: all of it; 2: its security and deadline only.
  enum Initializer { kEmpty = 0, kCopyCurrent = 1, kCopyCurrentSecurityAndDeadline = 2 };

  // Hands a security context over to a builder. A `security::context::SecurityContext` is its
  // own holder.
  class InternalSecurityBase {
   public:
    virtual ~InternalSecurityBase();
    // Gives up the carried security context; the caller owns it afterwards.
    virtual security::context::SecurityContext* ReleaseSecurityContext() = 0;
    virtual void UnusedKeyMethod();
  };

  // Copies `*trace` (taking its references; null for an all-zero one) and adopts one count of
  // `security` (may be null).
  Context(const TraceContext* trace, RefcountedSecurity* security, absl::Time deadline);
  explicit Context(Initializer kind);
  // A full copy of the calling thread's current context.
  explicit Context(ThreadInitType);
  // All-zero trace context, no security, no deadline.
  explicit Context(DefaultInitType) {}

  Context(const Context& other);
  Context(Context&& other) noexcept;
  Context& operator=(const Context& other);
  Context& operator=(Context&& other) noexcept;
  ~Context();

  // The deadline; the infinite future when there is none.
  absl::Time deadline() const { return deadline_; }
  // The security context, or null.
  security::context::SecurityContext* security() const;
  const char* thread_status() const { return trace_.thread_status(); }
  // Not copied: the caller keeps `status` alive while it is installed.
  void set_thread_status(const char* status) { trace_.set_thread_status(status); }
  const TraceContext& trace_context() const { return trace_; }

  // Exchanges everything with `*other`.
  void Swap(Context* other);
  // Makes this context equal to `*saved` and leaves in `*saved` what this context held, so that
  // destroying `*saved` releases it.
  void RestoreFrom(Context* saved);
  void SwapSecurity(RefcountedSecurity** security) { std::swap(security_, *security); }
  void SwapDeadline(absl::Time* deadline) { std::swap(deadline_, *deadline); }
  void SwapCensusHandle(CensusHandle* handle) { trace_.mutable_census_handle()->Swap(handle); }

 private:
  friend class ContextBuilder;
  friend class SecurityAccess;

  TraceContext trace_;
  RefcountedSecurity* security_ = nullptr;
  absl::Time deadline_ = absl::InfiniteFuture();
};

// The calling thread's current context, made on first use. Valid until the thread exits.
Context* CurrentContext();
// The process-wide background context: no trace, no security, no deadline. Never freed.
Context* BackgroundContext();

// Exchanges the calling thread's current context with `*context`; RestoreCurrentContext undoes it.
void SwapCurrentContext(Context* context);
void RestoreCurrentContext(Context* context);
// The same for the trace context alone.
void SwapCurrentTraceContext(TraceContext* trace);
void RestoreCurrentTraceContextFrom(TraceContext* trace);

// The current trace context or thread-status text, or null when the thread has no current
// context yet. Never create one, so stack-dump code may call them.
const TraceContext* CurrentTraceContextNoAlloc();
const char* CurrentThreadStatus();
void SetCurrentThreadStatus(const char* status);

// Notification points for changes of the current trace context or census handle; they do nothing.
void CurrentTraceContextChanging(TraceContext* from, TraceContext* to);
void CurrentCensusHandleChanging(TraceContext* trace, CensusHandle* handle);

namespace internal {
class MutableCurrentContext {
 public:
  static TraceContext* MutableCurrentTrace();
};
}  // namespace internal

class CensusAccess {
 public:
  static CensusHandle* GetCurrentHandle();
  static void SwapCurrentHandle(CensusHandle* handle);
};

class SecurityAccess {
 public:
  // A new holder with one count.
  static RefcountedSecurity* RefSecurity(security::context::SecurityContext* security);
  // Drops a count; null is ignored.
  static void UnrefSecurity(RefcountedSecurity* security);
  // Takes a count unless null; returns `security`.
  static RefcountedSecurity* RefIfNotNull(RefcountedSecurity* security);
  // The context's holder, without a count.
  static RefcountedSecurity* GetSecurity(const Context& context) { return context.security_; }
  static security::context::SecurityContext* ExtractSecurityContext(RefcountedSecurity* security);
  static void SwapCurrentSecurity(RefcountedSecurity** security);
};

// Builds a context that starts as a copy of `base` with the parts that were set replaced.
// `base` and a trace context given to `set_trace_context` must outlive the build.
class ContextBuilder {
 public:
  explicit ContextBuilder(const Context& base) : base_(&base) {}

  // Each replaces the security of the built context (an empty holder gives a holder of no
  // security context) and destroys an earlier pending holder.
  ContextBuilder& set_security_context(std::unique_ptr<security::context::SecurityContext>&& security);
  ContextBuilder& set_security_context(std::unique_ptr<Context::InternalSecurityBase> holder);
  ContextBuilder& adopt_security_context(security::context::SecurityContext* security);
  ContextBuilder& set_trace_context(const TraceContext& trace) {
    trace_ = &trace;
    return *this;
  }
  ContextBuilder& set_deadline(absl::Time deadline) {
    deadline_set_ = true;
    deadline_ = deadline;
    return *this;
  }

  // The pending security holder is used up by the first build.
  Context BuildValue();
  // As BuildValue, on the heap; the caller owns the result.
  Context* Build();

 private:
  const Context* base_;
  std::unique_ptr<Context::InternalSecurityBase> pending_security_;
  bool security_set_ = false;
  bool deadline_set_ = false;
  const TraceContext* trace_ = nullptr;
  absl::Time deadline_ = absl::InfiniteFuture();
};

// Installs a copy of (or the moved) `context` as the calling thread's current context for the
// lifetime of this object, then puts the previous one back.
class WithContext {
 public:
  explicit WithContext(const Context& context);
  explicit WithContext(Context&& context);
  WithContext(const WithContext&) = delete;
  WithContext& operator=(const WithContext&) = delete;
  ~WithContext();

 private:
  Context context_;
};

// Shortens the current deadline to `deadline` for the scope; never extends it.
class WithDeadline {
 public:
  explicit WithDeadline(absl::Time deadline);
  WithDeadline(const WithDeadline&) = delete;
  WithDeadline& operator=(const WithDeadline&) = delete;
  ~WithDeadline();

 private:
  bool installed_ = false;
  absl::Time saved_;
};

// Installs `handle` as the current census handle for the scope.
class WithCensusHandle {
 public:
  explicit WithCensusHandle(const CensusHandle& handle);
  explicit WithCensusHandle(CensusHandle&& handle);
  WithCensusHandle(const WithCensusHandle&) = delete;
  WithCensusHandle& operator=(const WithCensusHandle&) = delete;
  ~WithCensusHandle();

 private:
  CensusHandle handle_;
};

// Installs `status` (not copied) as the current thread-status text for the scope.
class WithThreadStatus {
 public:
  explicit WithThreadStatus(const char* status);
  WithThreadStatus(const WithThreadStatus&) = delete;
  WithThreadStatus& operator=(const WithThreadStatus&) = delete;
  ~WithThreadStatus();

 private:
  const char* saved_;
};

}  // namespace base

#endif  // BASE_CONTEXT_H_
