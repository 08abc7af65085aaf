/*
 * Tests for `base::Context` that check the observable state of the calling thread's current
 * context after each scoped setter, copy, move, swap and build. `TestSecurity` bumps a caller's
 * counter when it is deleted, so the tests can check that security holders are released exactly
 * once. Reading `ref_count()` through `SecurityAccess::GetSecurity` shows how many contexts share
 * a holder at each step. All tests but two share the main thread's current context, so each one
 * puts back whatever it changed before it ends.
 */
#include "base/context.h"

#include <memory>
#include <thread>
#include <utility>

#include "absl/time/time.h"
#include "base/trace_context.h"
#include "gtest/gtest.h"
#include "security/context/security_context.h"

namespace base {
namespace {

// A fixed, finite deadline, so a test can tell a set deadline from the infinite-future default.
const absl::Time kDeadline = absl::FromUnixSeconds(1700000000);

// A security context that counts its deletions.
class TestSecurity : public security::context::SecurityContext {
 public:
  explicit TestSecurity(int* deletions) : deletions_(deletions) {}
  ~TestSecurity() override { ++*deletions_; }

 private:
  int* deletions_;
};

// A context with a trace id, a status text, `security` (adopted) and kDeadline.
Context MakeRichContext(security::context::SecurityContext* security) {
  TraceContext trace;
  trace.set_rpc_id(77);
  trace.set_thread_status("rich");
  return Context(&trace, SecurityAccess::RefSecurity(security), kDeadline);
}

// Runs on a fresh thread so that no current context exists yet when the readers run.
TEST(ContextTest, FirstCurrentContextIsEmptyAndNotMadeByReaders) {
  bool status_null = false;
  bool trace_null_before = false;
  bool trace_null_after = false;
  // Each result starts at a value the expectations reject, so a read that never happens cannot
  // pass.
  uint64_t rpc_id = 1;
  uint32_t mask = 1;
  const char* status = "x";
  security::context::SecurityContext* security = nullptr;
  absl::Time deadline;
  std::thread([&] {
    status_null = CurrentThreadStatus() == nullptr;
    trace_null_before = CurrentTraceContextNoAlloc() == nullptr;
    // Asked a second time, to show that the first `CurrentThreadStatus` and
    // `CurrentTraceContextNoAlloc` calls did not create a context.
    trace_null_after = CurrentTraceContextNoAlloc() == nullptr;
    const Context* current = CurrentContext();
    rpc_id = current->trace_context().rpc_id();
    mask = current->trace_context().mask();
    status = current->thread_status();
    security = current->security();
    deadline = current->deadline();
  }).join();
  EXPECT_TRUE(status_null);
  EXPECT_TRUE(trace_null_before);
  EXPECT_TRUE(trace_null_after) << "a non-creating read made a context";
  EXPECT_EQ(rpc_id, 0u);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(status, nullptr);
  EXPECT_EQ(security, nullptr);
  EXPECT_EQ(deadline, absl::InfiniteFuture());
  // Two calls must give the same pointer, because the background context is one process-wide
  // object.
  EXPECT_EQ(BackgroundContext(), BackgroundContext());
  EXPECT_EQ(BackgroundContext()->deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, WithDeadlineOnlyShortensAndRestores) {
  const absl::Time earlier = kDeadline - absl::Hours(1);
  {
    WithDeadline outer(kDeadline);
    EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
    {
      // A later deadline than the current one leaves `kDeadline` in place, and this scope's exit
      // must not disturb it either.
      WithDeadline later(kDeadline + absl::Hours(1));
      EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
    }
    EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
    {
      WithDeadline inner(earlier);
      EXPECT_EQ(CurrentContext()->deadline(), earlier);
      // Equal to the current deadline. The two inner scopes end in reverse order, and the outer
      // deadline must come back after both.
      WithDeadline same(earlier);
      EXPECT_EQ(CurrentContext()->deadline(), earlier);
    }
    EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
  }
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
  // An infinite deadline over an infinite current one changes nothing; the scope ends with the
  // test.
  WithDeadline infinite(absl::InfiniteFuture());
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, WithContextInstallsSecurityAndBalancesCounts) {
  int deletions = 0;
  {
    Context rich = MakeRichContext(new TestSecurity(&deletions));
    // Borrowed pointer with no count of its own; it stays valid only while some context still
    // holds the holder.
    RefcountedSecurity* holder = SecurityAccess::GetSecurity(rich);
    {
      WithContext scope(rich);
      EXPECT_EQ(CurrentContext()->security(), rich.security());
      EXPECT_EQ(CurrentContext()->trace_context().rpc_id(), 77u);
      EXPECT_STREQ(CurrentThreadStatus(), "rich");
      // Two counts: one for `rich` and one for the copy that `scope` installed.
      EXPECT_EQ(holder->ref_count(), 2);
      {
        // A default context hides the rich one completely; when it goes, the rich context's
        // deadline must be current again.
        WithContext inner{Context(Context::kDefault)};
        EXPECT_EQ(CurrentContext()->security(), nullptr);
        EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
      }
      EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
    }
    EXPECT_EQ(CurrentContext()->security(), nullptr);
    EXPECT_EQ(CurrentContext()->trace_context().rpc_id(), 0u);
    // Leaving `scope` released its copy, so only `rich` counts.
    EXPECT_EQ(holder->ref_count(), 1);
    {
      WithContext moved(std::move(rich));
      // Moving takes the holder without a new count, so `rich` is left with none and the count
      // stays at 1.
      EXPECT_EQ(SecurityAccess::GetSecurity(rich), nullptr);
      EXPECT_EQ(holder->ref_count(), 1);
    }
    // The moved-in context was the last holder, so leaving `moved` deletes the security exactly
    // once.
    EXPECT_EQ(deletions, 1) << "the last context holding the security was gone";
  }
  EXPECT_EQ(deletions, 1);
}

TEST(ContextTest, WithThreadStatusNestsInReverseOrder) {
  SetCurrentThreadStatus(nullptr);
  {
    WithThreadStatus outer("outer");
    {
      WithThreadStatus inner("inner");
      EXPECT_STREQ(CurrentThreadStatus(), "inner");
    }
    EXPECT_STREQ(CurrentThreadStatus(), "outer");
  }
  EXPECT_EQ(CurrentThreadStatus(), nullptr);
}

TEST(ContextTest, WithCensusHandleInstallsAndReleases) {
  auto* object = new CensusObject();
  CensusHandle handle(object);
  {
    WithCensusHandle scope(handle);
    EXPECT_EQ(CensusAccess::GetCurrentHandle()->get(), object);
    // Two counts: one for `handle` and one for the installed copy.
    EXPECT_EQ(object->ref_count(), 2);
  }
  EXPECT_EQ(CensusAccess::GetCurrentHandle()->get(), nullptr);
  EXPECT_EQ(object->ref_count(), 1);
}

TEST(ContextTest, BuilderCopiesTheBaseUnlessSet) {
  int deletions = 0;
  {
    const Context base = MakeRichContext(new TestSecurity(&deletions));
    {
      // No part set, so the result shares the base's holder and takes one more count.
      Context copy = ContextBuilder(base).BuildValue();
      EXPECT_EQ(copy.security(), base.security());
      EXPECT_EQ(SecurityAccess::GetSecurity(base)->ref_count(), 2);
      EXPECT_EQ(copy.deadline(), kDeadline);
      EXPECT_EQ(copy.trace_context().rpc_id(), 77u);
    }
    ContextBuilder empty_security(base);
    // An empty pointer still gives a holder, one whose security context is null, as the next two
    // checks show.
    empty_security.set_security_context(std::unique_ptr<security::context::SecurityContext>());
    std::unique_ptr<Context> built(empty_security.Build());
    ASSERT_NE(SecurityAccess::GetSecurity(*built), nullptr);
    EXPECT_EQ(built->security(), nullptr);

    TraceContext other_trace;
    other_trace.set_rpc_id(5);
    // Adopted by the builder; deleted when `replaced` is destroyed, which brings the total of
    // deletions to 2 together with the base's.
    auto* replacement = new TestSecurity(&deletions);
    Context replaced = ContextBuilder(base)
                           .set_trace_context(other_trace)
                           .set_deadline(absl::InfiniteFuture())
                           .adopt_security_context(replacement)
                           .BuildValue();
    EXPECT_EQ(replaced.security(), replacement);
    EXPECT_EQ(replaced.trace_context().rpc_id(), 5u);
    EXPECT_EQ(replaced.deadline(), absl::InfiniteFuture());
    // Back to 1: the plain copy was destroyed at its scope's end, and `replaced` holds its own
    // holder rather than the base's.
    EXPECT_EQ(SecurityAccess::GetSecurity(base)->ref_count(), 1);
  }
  EXPECT_EQ(deletions, 2);
}

TEST(ContextTest, InitializerKindsCopyWhatTheyName) {
  int deletions = 0;
  Context rich = MakeRichContext(new TestSecurity(&deletions));
  WithContext scope(rich);
  // Expected outcome per initializer while `rich` is current: `kEmpty` copies nothing;
  // `kCopyCurrent` copies the trace id 77, the security and `kDeadline`; the third kind copies
  // security and deadline but keeps a zero trace id.
  struct Case {
    Context::Initializer kind;
    uint64_t rpc_id;
    bool security;
    absl::Time deadline;
  };
  const Case cases[] = {
      {Context::kEmpty, 0, false, absl::InfiniteFuture()},
      {Context::kCopyCurrent, 77, true, kDeadline},
      {Context::kCopyCurrentSecurityAndDeadline, 0, true, kDeadline},
  };
  for (const Case& c : cases) {
    const Context made(c.kind);
    EXPECT_EQ(made.trace_context().rpc_id(), c.rpc_id) << "kind " << c.kind;
    EXPECT_EQ(made.security() != nullptr, c.security) << "kind " << c.kind;
    EXPECT_EQ(made.deadline(), c.deadline) << "kind " << c.kind;
  }
}

TEST(ContextTest, CopyAndMoveAssignmentKeepCountsRight) {
  int deletions = 0;
  {
    Context a = MakeRichContext(new TestSecurity(&deletions));
    Context b = MakeRichContext(new TestSecurity(&deletions));
    Context& self = a;
    // Self-assignment through a reference must not drop the holder's only count, which would
    // delete it.
    a = self;
    EXPECT_EQ(SecurityAccess::GetSecurity(a)->ref_count(), 1);
    // `b` gave up the last count of its own holder, so one deletion follows, and `a`'s holder now
    // has 2 counts.
    b = a;  // b's own security goes
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(SecurityAccess::GetSecurity(a)->ref_count(), 2);
    Context c(Context::kDefault);
    // Moving hands `a`'s count to `c` without a new one; `c` and `b` then share the holder, which
    // goes when both are destroyed.
    c = std::move(a);
    EXPECT_EQ(c.security(), b.security());
    EXPECT_EQ(a.security(), nullptr);
    EXPECT_EQ(c.trace_context().rpc_id(), 77u);
  }
  EXPECT_EQ(deletions, 2);
}

TEST(ContextTest, SwapAndRestoreCurrentContext) {
  TraceContext trace;
  trace.set_rpc_id(3);
  Context saved(&trace, nullptr, kDeadline);
  // The exchange leaves the thread's previous context, with its infinite deadline, in `saved`.
  SwapCurrentContext(&saved);
  EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
  EXPECT_EQ(CurrentContext()->trace_context().rpc_id(), 3u);
  EXPECT_EQ(saved.deadline(), absl::InfiniteFuture());
  RestoreCurrentContext(&saved);
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
  EXPECT_EQ(CurrentContext()->trace_context().rpc_id(), 0u);
  // Restoring a context from itself must leave it unchanged.
  RestoreCurrentContext(CurrentContext());  // from itself: nothing changes
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, ContextCarriedToAnotherThread) {
  int deletions = 0;
  Context rich = MakeRichContext(new TestSecurity(&deletions));
  std::unique_ptr<Context> captured;
  {
    WithContext scope(rich);
    // Captured on the submitting thread while `rich` is installed, so it is a full copy of `rich`.
    captured = std::make_unique<Context>(Context::kThread);
  }
  uint64_t seen_id = 0;
  absl::Time seen_deadline;
  std::thread([&] {
    // Moved into the worker's scope; that scope ends before `join` returns, so its count is
    // already dropped.
    WithContext scope(std::move(*captured));
    seen_id = CurrentContext()->trace_context().rpc_id();
    seen_deadline = CurrentContext()->deadline();
  }).join();
  EXPECT_EQ(seen_id, 77u);
  EXPECT_EQ(seen_deadline, kDeadline);
  captured.reset();
  // Only `rich` still counts, since the captured copy was moved out and then reset.
  EXPECT_EQ(SecurityAccess::GetSecurity(rich)->ref_count(), 1);
}

}  // namespace
}  // namespace base
