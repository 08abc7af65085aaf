#include "absl/log/check.h"
#include "absl/log/log.h"
#include "gtest/gtest.h"

namespace {
int F(int x) {
  if (x > 0) return x;
  LOG(FATAL) << "neg";
}
int G(int x) {
  if (x > 0) return x;
  CHECK(false) << "neg";
}
TEST(LogSmokeTest, BasicStatementsCompileAndRun) {
  LOG(INFO) << "hello " << 42;
  LOG(WARNING) << "warn";
  LOG_EVERY_N(INFO, 2) << "every " << COUNTER;
  VLOG(1) << "hidden";
  CHECK_EQ(1, 1);
  CHECK_LT(-1, 0u);
  DCHECK_GE(2, 1);
  EXPECT_EQ(F(1), 1);
  EXPECT_EQ(G(1), 1);
  EXPECT_DEATH(CHECK_EQ(1, 2) << "extra", "1 == 2 \\(1 vs. 2\\) extra");
}
}  // namespace
