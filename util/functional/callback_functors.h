// Callables around callback objects, for code that takes an `absl::AnyInvocable` but is handed a
// `Closure*` or a `Callback1<T>*`, and the callable that carries an execution context with it.
//
//   CallbackFunctorImpl<Closure>    runs a closure it does not own.
//   OwningCallbackFunctorImpl<T>    owns a callback until it runs (copies share ownership); a
//                                   one-shot callback is released to its own self-deletion just
//                                   before it runs, and the last copy deletes one never run.
//   WithContextFunctorImpl          runs a callable under the context of the thread that built it
//                                   and puts the running thread's own context back afterwards.
//
// None of them is synchronised: one thread calls a given functor.
#ifndef UTIL_FUNCTIONAL_CALLBACK_FUNCTORS_H_
#define UTIL_FUNCTIONAL_CALLBACK_FUNCTORS_H_

#include <memory>
#include <utility>

#include "absl/functional/any_invocable.h"
#include "absl/log/check.h"
#include "base/context.h"
#include "util/functional/callback.h"

namespace util {
namespace functional {
namespace internal {

template <typename T>
class CallbackFunctorImpl;

template <>
class CallbackFunctorImpl<Closure> {
 public:
  explicit CallbackFunctorImpl(Closure* closure) : closure_(closure) {}
  void operator()() const { closure_->Run(); }

 private:
  Closure* closure_;
};

template <typename T>
class OwningCallbackFunctorImpl {
 public:
  explicit OwningCallbackFunctorImpl(T* callback)
      : callback_(std::make_shared<std::unique_ptr<T>>(callback)) {}

  template <typename... Args>
  void operator()(Args&&... args) const {
    T* callback = callback_->get();
    CHECK(callback != nullptr) << "A one-shot callback was run twice";
    if (!callback->IsRepeatable()) callback_->release();
    callback->Run(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<std::unique_ptr<T>> callback_;
};

class WithContextFunctorImpl {
 public:
  // Copies the calling thread's current context.
  WithContextFunctorImpl(absl::AnyInvocable<void() &&> callable, base::Context::ThreadInitType)
      : callable_(std::move(callable)), context_(base::Context::kThread) {}

  void operator()() && {
    base::WithContext scope(std::move(context_));
    std::move(callable_)();
  }

 private:
  absl::AnyInvocable<void() &&> callable_;
  base::Context context_;
};

}  // namespace internal
}  // namespace functional
}  // namespace util

#endif  // UTIL_FUNCTIONAL_CALLBACK_FUNCTORS_H_
