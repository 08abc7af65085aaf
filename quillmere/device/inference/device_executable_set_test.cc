/*
 * Checks DeviceExecutableSet on sets loaded by a test driver from written specs. The stride bitmap
 * must be the intersection of each executable's strides. Edges must be sorted into the edge map
 * and found by name. The debug JSON must leave out empty state edges, broken definitions must be
 * refused with their documented codes, and Find must work by placement and by driver. The expected
 * messages show that the helper names the pipeline "S".
 */
#include "quillmere/device/inference/device_executable_set.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "strings/ostringstream.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::EdgeSpec;
using ::quillmere_testing::ExecutableSpec;
using ::quillmere_testing::LoadTestExecutableSet;
using ::quillmere_testing::TestExecutableSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// Turns a one-input, one-output spec into one variant per entry of strides, each a copy of the
// first variant that differs only in dispatch_stride; an empty list leaves no variants.
ExecutableSpec WithStrides(std::vector<absl::optional<int32_t>> strides) {
  ExecutableSpec spec = TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}});
  // Taken by value because clear() below destroys the original.
  const auto variant = spec.variants[0];
  spec.variants.clear();
  for (absl::optional<int32_t> stride : strides) {
    spec.variants.push_back(variant);
    spec.variants.back().dispatch_stride = stride;
  }
  return spec;
}

TEST(DeviceExecutableSetTest, StridesAreThoseEveryExecutableSupports) {
  quillmere_testing::TestDeviceDriver driver("test");
  struct Case {
    std::vector<std::vector<absl::optional<int32_t>>> executables;
    std::string want;
  };
  // Each row lists the strides of each executable and the wanted bitmap text, bit 0 first. In the
  // third row the largest stride, 4, gives five bits, and only 1 and 4 are common to both
  // executables. In the fourth row 2 and 4 share nothing, so all five bits are clear.
  for (const Case& c : std::vector<Case>{
           {{{1}}, "01"},
           {{{absl::nullopt}}, "01"},  // an absent stride counts 1
           {{{1, 2, 4}, {1, 4}}, "01001"},
           {{{2}, {4}}, "00000"},
       }) {
    std::vector<ExecutableSpec> specs;
    for (const auto& strides : c.executables) specs.push_back(WithStrides(strides));
    auto set = LoadTestExecutableSet(&driver, specs);
    ASSERT_TRUE(set.ok()) << set.status();
    EXPECT_EQ((*set)->dispatch_strides().ToString(), c.want);
  }
}

TEST(DeviceExecutableSetTest, ClassifiesEdges) {
  quillmere_testing::TestDeviceDriver driver("test");
  // h is both strided on axis 0 and the input of the state edge, so it must show up in the stride
  // and state lists but not among the general inputs.
  EdgeSpec strided_state("h", 8, {2, 4});
  strided_state.dispatch_stride_axis = 0;
  EdgeSpec strided_out("logits", 8, {2, 4});
  strided_out.dispatch_stride_axis = 1;
  ExecutableSpec spec = TestExecutableSpec({strided_state, {"x", 8, {4}}},
                                           {{"y", 8, {4}}, {"h_out", 8, {2, 4}}, strided_out});
  // Pairs input h with output h_out, which is output 1.
  spec.variants[0].state_edges.push_back({"h", "h_out"});
  auto set = LoadTestExecutableSet(&driver, {spec});
  ASSERT_TRUE(set.ok()) << set.status();
  const ExecutableEdgeMap& map = (*set)->edge_map();
  EXPECT_THAT(map.input_dispatch_stride_axes, ElementsAre(Pair(0, 0)));
  EXPECT_THAT(map.state_inputs, ElementsAre(0));
  EXPECT_THAT(map.general_inputs, ElementsAre(1));
  EXPECT_THAT(map.general_outputs, ElementsAre(0));
  EXPECT_THAT(map.state_outputs, ElementsAre(1));
  // logits is output 2 and has axis 1; y at index 0 has no axis.
  EXPECT_EQ(map.GetOutputDispatchStrideAxis(2), 1);
  EXPECT_FALSE(map.GetOutputDispatchStrideAxis(0).has_value());
  ASSERT_EQ((*set)->state_edges().size(), 1u);
  EXPECT_EQ((*set)->state_edges()[0].output_index, 1);
  EXPECT_EQ(FindIndexOfEdge((*set)->outputs(), "logits"), 2);
  EXPECT_EQ(FindIndexOfEdge((*set)->outputs(), "nothing"), -1);

  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  (*set)->SerializeDebugJson(&stream);
  // State edges appear as index pairs, and h's unset graph node name prints as an empty string.
  EXPECT_THAT(json, HasSubstr("\"state_edges\": [{\"input\": 0, \"output\": 1}]"));
  EXPECT_THAT(json, HasSubstr("{\"name\": \"S\", \"inputs\": [{\"name\": \"h\", "
                              "\"graphNodeName\": \"\", \"attr\": "));
  EXPECT_THAT(json, HasSubstr("\"executables\": [{\"target\": \""));
}

TEST(DeviceExecutableSetTest, JsonWithoutStateEdgesHasNoStateKey) {
  quillmere_testing::TestDeviceDriver driver("test");
  auto set = LoadTestExecutableSet(&driver, {TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}})});
  ASSERT_TRUE(set.ok());
  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  (*set)->SerializeDebugJson(&stream);
  EXPECT_THAT(json, Not(HasSubstr("state_edges")));
}

TEST(DeviceExecutableSetTest, RefusesBrokenSets) {
  quillmere_testing::TestDeviceDriver driver("test");
  // Called directly, since there is nothing to load for an empty set.
  EXPECT_THAT(DeviceExecutableSet::Create({}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "One or more executables required"));

  ExecutableSpec bad_input = TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}});
  bad_input.variants[0].state_edges.push_back({"x2", "y"});
  EXPECT_THAT(LoadTestExecutableSet(&driver, {bad_input}).status(),
              StatusIs(absl::StatusCode::kNotFound, "State edge input 'x2' not found on pipeline S"));
  ExecutableSpec bad_output = TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}});
  bad_output.variants[0].state_edges.push_back({"x", "z"});
  EXPECT_THAT(LoadTestExecutableSet(&driver, {bad_output}).status(),
              StatusIs(absl::StatusCode::kNotFound, "State edge output 'z' not found on pipeline S"));

  ExecutableSpec no_variant = TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}});
  no_variant.variants.clear();
  // Asks the writer for a present but empty variants vector, which the driver test shows a driver
  // can accept; the set must still refuse it.
  no_variant.write_empty_variants = true;
  EXPECT_EQ(LoadTestExecutableSet(&driver, {no_variant}).status().code(),
            absl::StatusCode::kInvalidArgument);
  // The stride bitmap has one bit per stride: package data may not size it freely.
  EXPECT_EQ(LoadTestExecutableSet(&driver, {WithStrides({1 << 30})}).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(DeviceExecutableSetTest, FindsExecutablesByPlacementAndDriver) {
  quillmere_testing::TestDeviceDriver driver("test");
  quillmere_testing::TestDeviceDriver other("other");
  auto set = LoadTestExecutableSet(&driver, {TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}})});
  ASSERT_TRUE(set.ok());
  // The placement names an unregistered type and queue, yet Find returns the first executable
  // because it ignores the placement.
  auto by_placement = (*set)->Find(DevicePlacement("anything", 3));
  ASSERT_TRUE(by_placement.ok());
  EXPECT_EQ(*by_placement, (*set)->executables()[0].get());
  EXPECT_TRUE((*set)->Find(&driver).ok());
  // other is a separate driver instance, so no executable in the set matches it.
  EXPECT_THAT((*set)->Find(&other).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to find a registered executable for the given device in set S"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
