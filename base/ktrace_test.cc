/*
 * Tests the 16-bit packers: size round trips across the exact-to-encoded boundary and at the
 * extremes, rpc-id truncation, once-only printing of names, and the plain bool that mirrors the
 * annotation flag.
 */
#include "base/ktrace.h"

#include <algorithm>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"

namespace base {
namespace ktrace {
namespace {

TEST(KtraceTest, Sizes) {
  struct Case {
    unsigned size, packed, unpacked;
  };
  // 24576 is the first size that is encoded rather than kept. 0xFFFFFFFF packs to 0xFFFF but
  // unpacks with bits 27 down to 8 cleared.
  const Case cases[] = {
      {0, 0, 0},
      {24575, 24575, 24575},
      {24576, 0x7400, 24576},
      {100000, 0x84A0, 98464},
      {0xFFFFFFFF, 0xFFFF, 4026532095u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackSizeTo16(c.size), c.packed) << c.size;
    EXPECT_EQ(UnPackSizeFrom16(c.packed), c.unpacked) << c.size;
  }
  EXPECT_EQ(PackRpcidTo16(65541), 5u);
}

TEST(KtraceTest, NamesPrintOnce) {
  testing::internal::CaptureStderr();
  // The hash of "abc" is 0x8822 (34850). The second call finds its bit already set and prints
  // nothing.
  EXPECT_EQ(PackNameTo16("abc"), 0x8822u);
  EXPECT_EQ(PackNameTo16("abc"), 0x8822u);
  EXPECT_EQ(PackNameTo16(""), 0u);
  const std::string printed = testing::internal::GetCapturedStderr();
  // The first call in the process clears the bitmap once (the flag's default is true).
  EXPECT_NE(printed.find("PackNameTo16=clear once\n"), std::string::npos) << printed;
  // Standard error also receives the log lines, so count the plain printed line only.
  const std::vector<std::string> lines = absl::StrSplit(printed, '\n');
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PackNameTo16 34850;abc"), 1) << printed;
  EXPECT_FALSE(absl::GetFlag(FLAGS_rpc_add_ktrace_clear_once));

  // FlagSaver restores the once-flags when the test ends. Setting set_once fills the table, so the
  // next new name is not printed.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_rpc_add_ktrace_set_once, true);
  testing::internal::CaptureStderr();
  PackNameTo16("never printed");
  const std::string after_set = testing::internal::GetCapturedStderr();
  EXPECT_NE(after_set.find("PackNameTo16=set once\n"), std::string::npos);
  EXPECT_EQ(after_set.find("never printed"), std::string::npos);
}

TEST(KtraceTest, AnnotationFlagIsMirrored) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_rpc_add_ktrace_annotations, true);
  EXPECT_TRUE(internal::rpc_add_ktrace_annotations);
  absl::SetFlag(&FLAGS_rpc_add_ktrace_annotations, false);
  EXPECT_FALSE(internal::rpc_add_ktrace_annotations);
}

}  // namespace
}  // namespace ktrace
}  // namespace base
