/*
 * Implements bundles, proxies, scoped children, distinct scopes and cancellable sleeps on top of
 * `Fiber`. A bundle owns one root fiber: `Add` creates fibers under it, while `JoinAll` and
 * `OnJoinable` first mark the root finished and then wait on it. A proxy owns a fiber under that
 * root and parents its own added fibers, so the bundle stays open until `Finished` marks the proxy
 * fiber finished. `DistinctFiberScope` swaps the per-thread current-fiber pointer for its own
 * member fiber and restores it afterwards.
 */
#include "thread/fiber/bundle.h"

#include <utility>

#include "absl/base/internal/raw_logging.h"

namespace thread {
namespace {

// The current fiber, which must exist.
Fiber* RequireCurrentFiber() {
  // A null per-thread pointer means the thread is not running as a fiber, and the check stops the
  // process with the message the death test expects.
  Fiber* current_fiber = *GetPerThreadFiberPtr();
  ABSL_RAW_CHECK(current_fiber != nullptr, "The current context must be Fiber::IsFiber()");
  return current_fiber;
}

}  // namespace

// Bundles.

Bundle::Bundle() : Bundle(internal::FiberHelpers::GetFiberOptions(Fiber::Current())) {}

Bundle::Bundle(const FiberOptions& options) : root_(new Fiber(BundleRootFiberType(), options)) {}

Bundle::~Bundle() { delete root_; }

void Bundle::JoinAll() {
  // The root is marked finished before joining, as `OnJoinable` also does, so no fiber can be
  // added while the join waits.
  root_->MarkFinished();
  root_->Join();
}

void Bundle::CancelAll() { root_->Cancel(); }

bool Bundle::Cancelled() const { return root_->cancelled_.HasBeenNotified(); }

Case Bundle::OnCancel() { return root_->cancelled_.AsCase(); }

Case Bundle::OnJoinable() {
  root_->MarkFinished();
  return root_->OnJoinable();
}

bool Bundle::IsDescendantAdd() const {
  // The root's parent is taken as the creator.
  const Fiber* creator = root_->parent_;
  // The walk goes up the parent chain from the current fiber. On a thread with no current fiber
  // the loop never runs, and the result is false.
  for (const Fiber* fiber = Fiber::Current(); fiber != nullptr; fiber = fiber->parent_) {
    if (fiber == creator) return true;
  }
  return false;
}

BundleProxy::BundleProxy(Bundle* bundle)
    : bundle_(bundle),
      proxy_fiber_(new Fiber(BundleProxyFiberType(), bundle->root_, bundle->root_->options_)),
      finished_(false) {}

void BundleProxy::Add(absl::AnyInvocable<void() &&> body) {
  // Fibers added through a proxy are children of the proxy fiber, not of the root.
  auto* fiber = new Fiber(AsyncFiberType(), proxy_fiber_, std::move(body), proxy_fiber_->options_);
  fiber->AsyncStart();
}

void BundleProxy::Finished() {
  finished_ = true;
  // The proxy fiber may delete itself from here on.
  proxy_fiber_->MarkFinished();
}

// Scoped children.

absl::AnyInvocable<void() &&> ChildFiberScoped(const FiberOptions& options,
                                               absl::AnyInvocable<void() &&> body) {
  return internal::InternalChildFiberScoped(options, std::move(body));
}

namespace internal {

absl::AnyInvocable<void() &&> InternalChildFiberScoped(const FiberOptions& options,
                                                       absl::AnyInvocable<void() &&> body) {
  Fiber* parent = RequireCurrentFiber();
  // The child is created now, under the current fiber, and is only started by the returned
  // callable, which holds the raw pointer.
  auto* fiber = new Fiber(AsyncFiberType(), parent, std::move(body), options);
  return [fiber] { fiber->AsyncStart(); };
}

absl::AnyInvocable<void() &&> InternalChildFiberScoped(absl::AnyInvocable<void() &&> body) {
  Fiber* parent = RequireCurrentFiber();
  return InternalChildFiberScoped(parent->options_, std::move(body));
}

}  // namespace internal

// Distinct fiber scopes.

DistinctFiberScope::DistinctFiberScope(const FiberOptions& options)
    : saved_fiber_(*GetPerThreadFiberPtr()), fiber_(DynamicFiberType(), options) {
  *GetPerThreadFiberPtr() = &fiber_;
}

// The destructor body restores the slot before the member `fiber_` is destroyed, so the thread
// never points at a destroyed fiber.
DistinctFiberScope::~DistinctFiberScope() { *GetPerThreadFiberPtr() = saved_fiber_; }

// Cancellable sleeps.

bool CancellableSleepUntil(util::Clock* clock, absl::Time deadline) {
  // `SelectUntil` returns -1 when the deadline passes before the only case, index 0, completes, so
  // true means the whole sleep happened.
  return SelectUntil(clock, deadline, {OnCancel()}) == -1;
}

bool CancellableSleepUntil(absl::Time deadline) { return CancellableSleepUntil(nullptr, deadline); }

bool CancellableSleepFor(util::Clock* clock, absl::Duration duration) {
  // With a simulated clock at the epoch and a duration of 10s, the deadline is epoch+10s.
  const absl::Time now = clock == nullptr ? absl::Now() : clock->TimeNow();
  return CancellableSleepUntil(clock, now + duration);
}

bool CancellableSleepFor(absl::Duration duration) { return CancellableSleepFor(nullptr, duration); }

}  // namespace thread
