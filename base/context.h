// `base::Context`: the execution context that travels with a unit of work. Every thread has one
// current context, created on first use; scoped setters install another for the length of a scope.
//
// This is the part of the context that the file layer needs: the deadline. The trace context and
// the security context are not carried yet.
#ifndef BASE_CONTEXT_H_
#define BASE_CONTEXT_H_

#include "absl/time/time.h"

namespace base {

class ContextBuilder;

// A plain value: copy and move freely. A context belongs to one thread at a time.
class Context {
 public:
  enum DefaultInitType { kDefault };
  enum ThreadInitType { kThread };

  // An empty context: no deadline.
  explicit Context(DefaultInitType) {}
  // A copy of the calling thread's current context.
  explicit Context(ThreadInitType);

  Context(const Context&) = default;
  Context(Context&&) = default;
  Context& operator=(const Context&) = default;
  Context& operator=(Context&&) = default;

  // The deadline; the infinite future when there is none.
  absl::Time deadline() const { return deadline_; }

  // Exchanges everything with `*other`.
  void Swap(Context* other);
  // Makes this context equal to `*saved` and leaves in `*saved` what this context held.
  void RestoreFrom(Context* saved);

 private:
  friend class ContextBuilder;

  absl::Time deadline_ = absl::InfiniteFuture();
};

// The calling thread's current context, created on first use. Valid until the thread exits.
Context* CurrentContext();

// Exchanges the calling thread's current context with `*context`; RestoreCurrentContext undoes it.
// Used as a pair around one callback run.
void SwapCurrentContext(Context* context);
void RestoreCurrentContext(Context* context);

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

// Builds a context that starts as a copy of `base` with the parts that were set replaced.
class ContextBuilder {
 public:
  explicit ContextBuilder(const Context& base) : base_(&base) {}

  ContextBuilder& set_deadline(absl::Time deadline) {
    deadline_set_ = true;
    deadline_ = deadline;
    return *this;
  }

  Context BuildValue() const;
  // As BuildValue, on the heap; the caller owns the result.
  Context* Build() const;

 private:
  const Context* base_;
  bool deadline_set_ = false;
  absl::Time deadline_ = absl::InfiniteFuture();
};

}  // namespace base

#endif  // BASE_CONTEXT_H_
