// Ways to use fibers (thread/fiber/fiber.h) without managing fiber trees by hand.
//
// `Bundle` groups fibers under one anchor so that they are cancelled and joined together:
//
//   thread::Bundle bundle;
//   for (int i = 0; i < 4; ++i) bundle.Add([&] { Worker(&channel); });
//   bundle.JoinAll();   // required before the bundle is destroyed
//
// `BundleProxy` lets code outside the bundle creator's tree add fibers to a bundle; the proxy
// object may be dropped at any time, but `Finished()` must be called once nothing more is added,
// or the bundle never becomes joinable. `ChildFiberScoped` makes a child of the current fiber
// that starts when the returned callable is invoked (exactly once; until then the parent's join
// waits). `DistinctFiberScope` runs a stretch of code as a fresh dynamic fiber: no parent, no
// deadline, not cancelled. `CancellableSleepFor`/`Until` sleep unless the current fiber is
// cancelled.
//
// Errors (the process stops): destroying a bundle that was not joined, adding to a bundle after
// `JoinAll` or `OnJoinable`, `ChildFiberScoped` on a thread without a current fiber ("The current
// context must be Fiber::IsFiber()").
//
// Thread-safety: `Bundle::Add`, `CancelAll` and the cases may be used from any thread in the
// bundle's tree, `BundleProxy::Add` from any thread at all; `JoinAll` only by the bundle's creator.
#ifndef THREAD_FIBER_BUNDLE_H_
#define THREAD_FIBER_BUNDLE_H_

#include "absl/functional/any_invocable.h"
#include "absl/time/time.h"
#include "thread/fiber/fiber.h"
#include "thread/fiber/fiber_options.h"
#include "thread/fiber/select.h"
#include "util/time/clock.h"

namespace thread {

class Bundle {
 public:
  // Fibers of the bundle get the current fiber's options.
  Bundle();
  explicit Bundle(const FiberOptions& options);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  ~Bundle();

  // Starts `body` as a fiber of the bundle.
  void Add(absl::AnyInvocable<void() &&> body) {
    new Fiber(BundleFiberType(), root_, std::move(body), root_->options_);
  }
  // Closes the bundle to new fibers and waits until every fiber of it is done.
  void JoinAll();
  // Cancels every fiber of the bundle, children first.
  void CancelAll();
  bool Cancelled() const;
  // A case that completes once the bundle is cancelled.
  Case OnCancel();
  // Closes the bundle to new fibers; the case completes once every fiber of it is done.
  Case OnJoinable();
  // Whether the current fiber is the bundle's creator or one of its descendants.
  bool IsDescendantAdd() const;

 private:
  friend class BundleProxy;

  Fiber* const root_;
};

class BundleProxy {
 public:
  explicit BundleProxy(Bundle* bundle);
  BundleProxy(const BundleProxy&) = delete;
  BundleProxy& operator=(const BundleProxy&) = delete;

  // Starts `body` as a fiber of the bundle. Not after `Finished()`.
  void Add(absl::AnyInvocable<void() &&> body);
  // Nothing more will be added; the proxy goes away with its last fiber.
  void Finished();

 private:
  Bundle* const bundle_;
  Fiber* const proxy_fiber_;
  bool finished_;
};

// A child of the current fiber that runs `body` once the returned callable is invoked.
absl::AnyInvocable<void() &&> ChildFiberScoped(const FiberOptions& options,
                                               absl::AnyInvocable<void() &&> body);

namespace internal {

absl::AnyInvocable<void() &&> InternalChildFiberScoped(const FiberOptions& options,
                                                       absl::AnyInvocable<void() &&> body);
// As above, with the current fiber's options.
absl::AnyInvocable<void() &&> InternalChildFiberScoped(absl::AnyInvocable<void() &&> body);

}  // namespace internal

// Makes a new dynamic fiber the current one for the scope's lifetime; the destructor puts the
// previous one back and waits for the scope fiber's children.
class DistinctFiberScope {
 public:
  explicit DistinctFiberScope(const FiberOptions& options = FiberOptions());
  DistinctFiberScope(const DistinctFiberScope&) = delete;
  DistinctFiberScope& operator=(const DistinctFiberScope&) = delete;
  ~DistinctFiberScope();

 private:
  Fiber* const saved_fiber_;
  Fiber fiber_;
};

// Sleeps until `deadline` on `clock` (null: real time). True when the deadline passed, false as
// soon as the current fiber is cancelled.
bool CancellableSleepUntil(util::Clock* clock, absl::Time deadline);
bool CancellableSleepUntil(absl::Time deadline);
// Sleeps for `duration` from now on `clock` (null: real time), as CancellableSleepUntil.
bool CancellableSleepFor(util::Clock* clock, absl::Duration duration);
bool CancellableSleepFor(absl::Duration duration);

}  // namespace thread

#endif  // THREAD_FIBER_BUNDLE_H_
