#include "base/context.h"

#include <thread>

#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace base {
namespace {

const absl::Time kDeadline = absl::FromUnixSeconds(1700000000);

TEST(ContextTest, FirstCurrentContextHasNoDeadline) {
  absl::Time seen;
  std::thread([&seen] { seen = CurrentContext()->deadline(); }).join();
  EXPECT_EQ(seen, absl::InfiniteFuture());
  EXPECT_EQ(Context(Context::kDefault).deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, WithContextInstallsAndRestores) {
  const Context with_deadline = ContextBuilder(*CurrentContext()).set_deadline(kDeadline).BuildValue();
  {
    WithContext scope(with_deadline);
    EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
    EXPECT_EQ(Context(Context::kThread).deadline(), kDeadline);
    {
      WithContext inner{Context(Context::kDefault)};
      EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
    }
    EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
  }
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, BuilderKeepsBaseUnlessSet) {
  const Context base = ContextBuilder(Context(Context::kDefault)).set_deadline(kDeadline).BuildValue();
  EXPECT_EQ(ContextBuilder(base).BuildValue().deadline(), kDeadline);
  Context* built = ContextBuilder(base).set_deadline(absl::InfiniteFuture()).Build();
  EXPECT_EQ(built->deadline(), absl::InfiniteFuture());
  delete built;
}

TEST(ContextTest, SwapAndRestoreCurrentContext) {
  Context saved = ContextBuilder(Context(Context::kDefault)).set_deadline(kDeadline).BuildValue();
  SwapCurrentContext(&saved);
  EXPECT_EQ(CurrentContext()->deadline(), kDeadline);
  EXPECT_EQ(saved.deadline(), absl::InfiniteFuture());
  RestoreCurrentContext(&saved);
  EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
}

}  // namespace
}  // namespace base
