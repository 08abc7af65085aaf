/*
 * Checks that the build data names the library, has a non-empty tool and platform, and has a
 * timestamp whose text and seconds agree and lie in the past.
 */
#include "platform/build_data.h"

#include <string>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace {

TEST(BuildDataTest, NamesTheLibrary) {
  EXPECT_EQ(NUVIOx_BuildData::BuildTarget(), "nvotranslate");
  EXPECT_EQ(NUVIOx_BuildData::TargetName(), "nvotranslate");
  EXPECT_FALSE(NUVIOx_BuildData::BuildTool().empty());
  EXPECT_FALSE(NUVIOx_BuildData::VPlatform().empty());
  EXPECT_FALSE(NUVIOx_BuildData::IsVerifiable());
}

// Formats the seconds value in UTC with the header's pattern, so any mismatch with Timestamp()
// shows a disagreement between the two build macros.
TEST(BuildDataTest, TimestampTextAndSecondsAgree) {
  const absl::Time built = absl::FromUnixSeconds(NUVIOx_BuildData::TimestampAsInt());
  EXPECT_GT(built, absl::FromUnixSeconds(1600000000));  // after September 2020
  EXPECT_LE(built, absl::Now());
  EXPECT_EQ(std::string(NUVIOx_BuildData::Timestamp()),
            absl::FormatTime("%Y-%m-%d %H:%M:%S UTC", built, absl::UTCTimeZone()));
}

}  // namespace
