/*
 * Checks that copies and external memory end up in the Cord, that external bytes are shared, and
 * when release runs.
 */
#include "platform/cord_byte_sink.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(CordByteSinkTest, AppendsCopiesAndExternalMemory) {
  absl::Cord cord("a");
  static const std::string kShared(1000, 's');
  int released = 0;
  {
    NUVIOx_CordByteSink sink(&cord);
    sink.Append("bc", 2);
    // The 1000-byte buffer is wrapped rather than copied; the release callback counts its calls in
    // released.
    sink.AppendExternalMemory(kShared, &released, [](void* arg) { ++*static_cast<int*>(arg); });
    EXPECT_EQ(sink.MinAppendExternalMemoryLength(), 512u);
  }
  EXPECT_EQ(std::string(cord), "abc" + kShared);
  bool shares = false;
  // Sharing shows as a chunk that starts at kShared's own buffer.
  for (absl::string_view chunk : cord.Chunks()) shares |= chunk.data() == kShared.data();
  EXPECT_TRUE(shares);
  // Release has not run while the Cord still holds the node; Clear drops it, and the count becomes
  // 1.
  EXPECT_EQ(released, 0);
  cord.Clear();
  EXPECT_EQ(released, 1);

  NUVIOx_CordByteSink sink(&cord);
  // Empty data is released at once, so the count reaches 2 and the Cord stays empty.
  sink.AppendExternalMemory("", &released, [](void* arg) { ++*static_cast<int*>(arg); });
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(cord.empty());
}

}  // namespace
