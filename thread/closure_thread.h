// `ClosureThread`: a `Thread` (thread/thread.h) whose body is one callable, for service threads
// that need no class of their own (the timer thread of thread/timedcall.h).
//
//   ClosureThread* timer = new ClosureThread(options, "timedcall", [] { Loop(); });
//   timer->Start();
//
// The object follows the `Thread` rules: a joinable one is joined before it is destroyed, and it
// must outlive its body.
#ifndef THREAD_CLOSURE_THREAD_H_
#define THREAD_CLOSURE_THREAD_H_

#include <utility>

#include "absl/functional/any_invocable.h"
#include "absl/strings/string_view.h"
#include "thread/thread.h"
#include "thread/thread_options.h"

class ClosureThread : public Thread {
 public:
  ClosureThread(const thread::Options& options, absl::string_view name_prefix,
                absl::AnyInvocable<void()> body)
      : Thread(options, name_prefix), body_(std::move(body)) {}

 protected:
  void Run() override { body_(); }

 private:
  absl::AnyInvocable<void()> body_;
};

#endif  // THREAD_CLOSURE_THREAD_H_
