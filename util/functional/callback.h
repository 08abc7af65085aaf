// Heap callback objects with one or two arguments.
//
// A `Callback1<T>` (and a `Callback2<T1, T2>`) is consumed exactly once, in one of two ways: by running it, after which a
// one-shot callback has deleted itself, or by deleting it unrun. A repeatable callback may run
// any number of times and is deleted by its owner. Callback objects carry no lock; one thread
// runs a given one-shot callback.
#ifndef UTIL_FUNCTIONAL_CALLBACK_H_
#define UTIL_FUNCTIONAL_CALLBACK_H_

template <typename Arg1>
class Callback1 {
 public:
  Callback1() = default;
  Callback1(const Callback1&) = delete;
  Callback1& operator=(const Callback1&) = delete;
  virtual ~Callback1() = default;

  // True when `Run` may be called more than once (the owner then deletes the callback).
  virtual bool IsRepeatable() const { return false; }
  // Stops the process when the callback is one-shot; for callers that will run it repeatedly.
  virtual void CheckIsRepeatable() const {}
  // Runs the callback. A one-shot callback deletes itself before returning.
  virtual void Run(Arg1 arg) = 0;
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

#endif  // UTIL_FUNCTIONAL_CALLBACK_H_
