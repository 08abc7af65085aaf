/*
 * Pins the wire form of the sequence model messages: new options and results write no bytes, a
 * path writes its repeated floats as one fixed32 record each even after reading them packed, and a
 * result's field-one record read before the path lists is written back after them.
 */
#include "i18n/input/engine/tf_runtime.pb.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace tf = ::i18n_input::tf::runtime::proto;

using ::testing::ElementsAre;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

TEST(SequenceModelTest, NewOptionsSerialiseToNothing) {
  EXPECT_EQ(WireHex(tf::SequenceModelOptions()), "");
  EXPECT_EQ(WireHex(tf::SequenceModelResult()), "");
}

TEST(SequenceModelTest, PathFloatsAreOneFixed32RecordEachAfterLabelsAndScore) {
  tf::SequencePath path;
  path.add_labels()->set_int32_2(1);
  path.set_float_2(1.0f);
  for (float f : {1.0f, 2.0f, -1.0f}) path.add_float_3(f);
  const std::string hex = "0a 02 10 01 15 00 00 80 3f 1d 00 00 80 3f 1d 00 00 00 40 1d 00 00 80 bf";
  EXPECT_EQ(WireHex(path), hex);

  tf::SequencePath packed;
  ASSERT_TRUE(packed.ParseFromString(
      WireBytes("0a 02 10 01 15 00 00 80 3f 1a 0c 00 00 80 3f 00 00 00 40 00 00 80 bf")));
  EXPECT_THAT(packed.float_3(), ElementsAre(1.0f, 2.0f, -1.0f));
  EXPECT_EQ(WireHex(packed), hex);
}

TEST(SequenceModelTest, ResultFieldOneIsKeptAfterThePathLists) {
  tf::SequenceModelResult result;
  ASSERT_TRUE(result.ParseFromString(WireBytes("0a 01 7a 12 02 0a 00")));
  ASSERT_EQ(result.path_lists_size(), 1);
  EXPECT_EQ(result.path_lists(0).paths_size(), 1);
  // Known fields are written in field-number order, so field one trailing field two shows it is
  // carried as unknown bytes.
  EXPECT_EQ(WireHex(result), "12 02 0a 00 0a 01 7a");
}

}  // namespace
