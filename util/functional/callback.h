// Heap callback objects: `Closure` (no argument), `Callback1<T>` and `Callback2<T1, T2>`, and
// `ResultCallback1<R, T>`, which returns a value.
//
// A callback is consumed exactly once, in one of two ways: by running it, after which a one-shot
// callback has deleted itself, or by deleting it unrun. A repeatable callback may run any number
// of times and is deleted by its owner.
//
// A `Closure` copies the creating thread's execution context (`base::Context`) when it is built,
// so that work handed to another thread can run under the context of the code that scheduled it
// (util/functional/to_callback.h makes closures that do so). A `Callback1` carries an empty
// context that it never installs.
//
// Callback objects carry no lock; one thread runs a given one-shot callback.
#ifndef UTIL_FUNCTIONAL_CALLBACK_H_
#define UTIL_FUNCTIONAL_CALLBACK_H_

#include "base/context.h"

class Closure {
 public:
  // Copies the calling thread's current context.
  Closure() : context_(base::Context::kThread) {}
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  virtual ~Closure() = default;

  // True when `Run` may be called more than once (the owner then deletes the closure).
  virtual bool IsRepeatable() const { return false; }
  // Stops the process when the closure is one-shot and says so; for callers that will run it
  // repeatedly. The base version does nothing.
  virtual void CheckIsRepeatable() const {}
  // Runs the closure. A one-shot closure deletes itself before returning.
  virtual void Run() = 0;

 protected:
  // The context captured at construction.
  base::Context* context() { return &context_; }
  // The context `closure` captured; for wrappers that stand for another closure and are built
  // under its context.
  static base::Context* ContextOf(Closure* closure) { return &closure->context_; }

 private:
  virtual void UnusedKeyMethod();

  base::Context context_;
};

template <typename Arg1>
class Callback1 {
 public:
  Callback1() : context_(base::Context::kDefault) {}
  Callback1(const Callback1&) = delete;
  Callback1& operator=(const Callback1&) = delete;
  virtual ~Callback1() = default;

  // True when `Run` may be called more than once (the owner then deletes the callback).
  virtual bool IsRepeatable() const { return false; }
  // Stops the process when the callback is one-shot; for callers that will run it repeatedly.
  virtual void CheckIsRepeatable() const {}
  // Runs the callback. A one-shot callback deletes itself before returning.
  virtual void Run(Arg1 arg) = 0;

 private:
  base::Context context_;
};

template <typename Arg1, typename Arg2>
class Callback2 {
 public:
  Callback2() = default;
  Callback2(const Callback2&) = delete;
  Callback2& operator=(const Callback2&) = delete;
  virtual ~Callback2() = default;

  // True when `Run` may be called more than once (the owner then deletes the callback).
  virtual bool IsRepeatable() const { return false; }
  // Stops the process when the callback is one-shot; for callers that will run it repeatedly.
  virtual void CheckIsRepeatable() const {}
  // Runs the callback. A one-shot callback deletes itself before returning.
  virtual void Run(Arg1 arg1, Arg2 arg2) = 0;
};

template <typename Result, typename Arg1>
class ResultCallback1 {
 public:
  ResultCallback1() = default;
  ResultCallback1(const ResultCallback1&) = delete;
  ResultCallback1& operator=(const ResultCallback1&) = delete;
  virtual ~ResultCallback1() = default;

  // True when `Run` may be called more than once (the owner then deletes the callback).
  virtual bool IsRepeatable() const { return false; }
  // Stops the process when the callback is one-shot; for callers that will run it repeatedly.
  virtual void CheckIsRepeatable() const {}
  // Runs the callback. A one-shot callback deletes itself before returning.
  virtual Result Run(Arg1 arg) = 0;
};

#endif  // UTIL_FUNCTIONAL_CALLBACK_H_
