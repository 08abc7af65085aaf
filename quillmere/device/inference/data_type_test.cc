/*
 * Checks the name, size and validity of every value from 0 to 9 and of 255, and checks that asking
 * the size of an invalid value aborts.
 */
#include "quillmere/device/inference/data_type.h"

#include <string>

#include "gtest/gtest.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

TEST(DataTypeTest, NamesAndSizes) {
  struct Case {
    int value;
    const char* name;
    uint64_t size;  // 0: not a valid type
  };
  for (const Case& c : {Case{0, "invalid", 0}, Case{1, "bool", 1}, Case{2, "invalid", 0},
                        Case{3, "uint8", 1}, Case{4, "int16", 2}, Case{5, "invalid", 0},
                        Case{6, "int32", 4}, Case{7, "invalid", 0}, Case{8, "float32", 4},
                        Case{9, "invalid", 0}, Case{255, "invalid", 0}}) {
    // Raw numbers are cast straight to the enum, so the gaps and out-of-range values reach the
    // default case of each switch.
    const DataType type = static_cast<DataType>(c.value);
    EXPECT_STREQ(DataTypeString(type), c.name) << c.value;
    EXPECT_EQ(IsValidDataType(type), c.size != 0) << c.value;
    // Sizes are only requested for valid types, because DataTypeSize is fatal on any other value.
    if (c.size != 0) {
      EXPECT_EQ(DataTypeSize(type), c.size) << c.value;
    }
  }
}

TEST(DataTypeDeathTest, SizeOfAnInvalidTypeIsFatal) {
  // 5 is a gap in the numbering, between int16 and int32.
  EXPECT_DEATH(DataTypeSize(static_cast<DataType>(5)), "Unsupported data type");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
