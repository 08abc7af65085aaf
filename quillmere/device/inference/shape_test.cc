/*
 * Checks Shape's element count and text across scalar, unknown, zero, ordinary and overflowing
 * shapes, then axis resolution with positive, negative and out-of-range axes. It also covers
 * in-place editing and views, construction from a flatbuffer vector longer than six, and the fatal
 * paths when the rank would exceed six. Each test builds its shapes locally and shares no state.
 */
#include "quillmere/device/inference/shape.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;

TEST(ShapeTest, ElementCountAndText) {
  struct Case {
    Shape shape;
    int32_t count;
    std::string text;
  };
  // Each case checks the count and the text together, with the text as the failure label for the
  // count.
  for (const Case& c : std::vector<Case>{
           {Shape(), 1, "[]"},
           {Shape{2, -1, 3}, 0, "[2,-1,3]"},
           {Shape{4, 0}, 0, "[4,0]"},
           {Shape{1, -1, 512}, 0, "[1,-1,512]"},
           {Shape{2, 3, 4}, 24, "[2,3,4]"},
           // Outside shapes may overflow the count; it is held to the int32 limits.
           {Shape{65536, 65536}, std::numeric_limits<int32_t>::max(), "[65536,65536]"},
           {Shape{-2, 65536, 65536}, std::numeric_limits<int32_t>::min(), "[-2,65536,65536]"},
       }) {
    EXPECT_EQ(c.shape.element_count(), c.count) << c.text;
    EXPECT_EQ(c.shape.DebugString(), c.text);
  }
}

TEST(ShapeTest, ResolveAxis) {
  // A scalar accepts only axes 0 and -1, both resolving to 0.
  EXPECT_EQ(*Shape().ResolveAxis(-1), 0);
  EXPECT_EQ(*Shape().ResolveAxis(0), 0);
  EXPECT_EQ(*(Shape{2, 3, 4}).ResolveAxis(-1), 2);
  EXPECT_EQ(*(Shape{2, 3, 4}).ResolveAxis(1), 1);
  EXPECT_THAT((Shape{2, 3, 4}).ResolveAxis(3).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Axis 3 (orig 3) out of bounds of rank 3"));
  // -4 + 3 gives -1, so the message shows the resolved -1 beside the original -4.
  EXPECT_THAT((Shape{2, 3, 4}).ResolveAxis(-4).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Axis -1 (orig -4) out of bounds of rank 3"));
  // Rank 0 has no valid axis besides 0 and -1, so 1 fails against rank 0.
  EXPECT_THAT(Shape().ResolveAxis(1).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Axis 1 (orig 1) out of bounds of rank 0"));
}

TEST(ShapeTest, EditingKeepsTheDimensionsInOrder) {
  Shape shape{2, 3};
  shape.push_back(5);
  EXPECT_EQ(shape.DebugString(), "[2,3,5]");
  // Inserting at 0 shifts every existing dimension one slot right.
  shape.insert(0, 7);
  EXPECT_EQ(shape.DebugString(), "[7,2,3,5]");
  // A position equal to the rank (4 here) appends.
  shape.insert(4, 9);
  EXPECT_EQ(shape.DebugString(), "[7,2,3,5,9]");
  // Erasing index 1 removes the 2 and shifts the later dimensions left.
  shape.erase(1);
  EXPECT_EQ(shape.DebugString(), "[7,3,5,9]");
  EXPECT_THAT(shape.subspan(1), ElementsAre(3, 5, 9));
  EXPECT_THAT(shape.subspan(1, 2), ElementsAre(3, 5));
  // Erased slots are cleared, so equal dimensions compare equal whatever came before.
  EXPECT_EQ(shape, (Shape{7, 3, 5, 9}));
  EXPECT_NE(shape, (Shape{7, 3, 5}));
}

TEST(ShapeTest, FlatbufferVectorConstruction) {
  EXPECT_EQ(Shape(static_cast<const flatbuffers::Vector<int32_t>*>(nullptr)).rank(), 0);
  flatbuffers::FlatBufferBuilder builder;
  // Eight entries, two more than kMaxRank holds.
  builder.Finish(builder.CreateVector(std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  const auto* dims = flatbuffers::GetRoot<flatbuffers::Vector<int32_t>>(builder.GetBufferPointer());
  // Never more than six slots, whatever a file holds.
  EXPECT_EQ(Shape(dims).DebugString(), "[1,2,3,4,5,6]");
}

TEST(ShapeDeathTest, MoreThanSixDimensionsIsFatal) {
  const int dims[7] = {1, 1, 1, 1, 1, 1, 1};
  // The constructor's CHECK message names both the limit and the requested size.
  EXPECT_DEATH(Shape(dims, 7), "Max rank of 6, shape has 7");
  Shape full{1, 2, 3, 4, 5, 6};
  // push_back on a full shape fails CHECK_LT; the empty pattern accepts any death message.
  EXPECT_DEATH(full.push_back(7), "");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
