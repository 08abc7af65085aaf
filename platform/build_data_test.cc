#include "platform/build_data.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(BuildDataTest, NamesTheLibrary) {
  EXPECT_EQ(std::string(BuildData::BuildTarget()), "nvotranslate");
  EXPECT_NE(std::string(BuildData::CompilerVersion()), "unknown");
}

}  // namespace
