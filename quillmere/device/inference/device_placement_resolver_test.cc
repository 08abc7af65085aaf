/*
 * Tests the resolver against a real TFLite driver and test drivers. They cover the empty-registry
 * error and duplicate registration. They show that named placements are resolved by the driver,
 * that unnamed ones take the first dispatch queue, how "nop" shadows later drivers, target-driven
 * default selection and allocator lookup.
 */
#include "quillmere/device/inference/device_placement_resolver.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "tensorflow/lite/mutable_op_resolver.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::HasSubstr;

// Each test declares this driver before its resolver, so the driver is destroyed after it. The
// resolver only borrows its drivers and needs them to outlive it.
std::unique_ptr<driver::tflite::TfliteDriver> Tflite() {
  return std::make_unique<driver::tflite::TfliteDriver>(
      std::make_shared<::tflite::MutableOpResolver>(), 1);
}

// Covers the empty-type, named and transfer-queue placements, plus `ResolveForTargets` with no
// targets. All fail on the empty-registry check, which runs before anything else.
TEST(DevicePlacementResolverTest, NoDriversFailsEveryPlacement) {
  DevicePlacementResolver resolver;
  for (const DevicePlacement& placement :
       {DevicePlacement(), DevicePlacement("tflite", 0), DevicePlacement("gpu", -2)}) {
    EXPECT_THAT(resolver.Resolve(placement).status(),
                StatusIs(absl::StatusCode::kFailedPrecondition,
                         "No drivers have been registered; unable to resolve placement"));
  }
  EXPECT_EQ(resolver.ResolveForTargets(DevicePlacement(), {}).status().code(),
            absl::StatusCode::kFailedPrecondition);
}

TEST(DevicePlacementResolverTest, ResolvesTfliteQueues) {
  auto tflite = Tflite();
  DevicePlacementResolver resolver;
  resolver.Register(tflite.get());
  // The second call leaves one entry, so every lookup below sees a single driver.
  resolver.Register(tflite.get());  // only logged
  // Three placements name the driver and are resolved by it; the three unnamed ones ignore their
  // queue value, including 5, and take its first dispatch queue. All six are expected to end at
  // "tfl0".
  for (const DevicePlacement& placement :
       {DevicePlacement("tflite", 0), DevicePlacement("tflite", -1),
        DevicePlacement("tflite", -2), DevicePlacement("", -1), DevicePlacement("", -2),
        DevicePlacement("", 5)}) {
    absl::StatusOr<DeviceQueue*> queue = resolver.Resolve(placement);
    ASSERT_TRUE(queue.ok()) << placement << ": " << queue.status();
    EXPECT_EQ((*queue)->name(), "tfl0") << placement;
  }
  EXPECT_THAT(resolver.Resolve(DevicePlacement("gpu", 0)).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to resolve placement as driver 'gpu' was not found; gpu:0"));
  // The device type matches, so the driver itself refuses index 3. The resolver passes its
  // InvalidArgument through unchanged.
  EXPECT_EQ(resolver.Resolve(DevicePlacement("tflite", 3)).status().code(),
            absl::StatusCode::kInvalidArgument);
}

// The driver is built with two queues and a separate transfer queue. An unnamed placement asking
// for the transfer queue (-2) still gets the first dispatch queue "test0", because the resolver
// never reads the queue field on this path.
TEST(DevicePlacementResolverTest, DefaultPlacementTakesTheFirstDispatchQueue) {
  quillmere_testing::TestDeviceDriver driver("test", 2, /*separate_transfer_queue=*/true);
  DevicePlacementResolver resolver;
  resolver.Register(&driver);
  absl::StatusOr<DeviceQueue*> queue = resolver.Resolve(DevicePlacement("", -2));
  ASSERT_TRUE(queue.ok());
  EXPECT_EQ((*queue)->name(), "test0");
}

// "nop" is registered first, so it matches the "tflite" placement before the real TFLite driver is
// reached. Its refusal is what the caller sees.
TEST(DevicePlacementResolverTest, NopDriverMatchesEveryType) {
  quillmere_testing::TestDeviceDriver nop("nop");
  auto tflite = Tflite();
  DevicePlacementResolver resolver;
  resolver.Register(&nop);
  resolver.Register(tflite.get());
  // The "nop" driver is asked, and answers with its own refusal of another driver's placement.
  EXPECT_THAT(resolver.Resolve(DevicePlacement("tflite", 0)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("Driver 'nop'")));
}

// "test" comes first in registration order but is expected not to load the TFLite target, so the
// scan moves on to the TFLite driver. An empty target list leaves no driver able to load anything
// and gives NotFound, with "[]" in the message.
TEST(DevicePlacementResolverTest, TargetsChooseTheDefaultDriver) {
  quillmere_testing::TestDeviceDriver test("test");
  auto tflite = Tflite();
  DevicePlacementResolver resolver;
  resolver.Register(&test);
  resolver.Register(tflite.get());
  absl::StatusOr<Target> tflite_target = Target::FromString("tflite:cpu:float");
  ASSERT_TRUE(tflite_target.ok());
  absl::StatusOr<DeviceQueue*> queue =
      resolver.ResolveForTargets(DevicePlacement(), {*tflite_target});
  ASSERT_TRUE(queue.ok()) << queue.status();
  EXPECT_EQ((*queue)->name(), "tfl0");
  EXPECT_THAT(resolver.ResolveForTargets(DevicePlacement(), {}).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to resolve default placement as no driver was not found that can "
                       "load the available targets []"));
}

// Lookup is by allocator pointer. The host-local allocator is expected to differ from the TFLite
// driver's, so it finds no driver.
TEST(DevicePlacementResolverTest, FindsTheDriverOfAnAllocator) {
  auto tflite = Tflite();
  DevicePlacementResolver resolver;
  resolver.Register(tflite.get());
  absl::StatusOr<DeviceDriver*> driver = resolver.ResolveForAllocator(tflite->allocator());
  ASSERT_TRUE(driver.ok());
  EXPECT_EQ(*driver, tflite.get());
  EXPECT_THAT(resolver.ResolveForAllocator(Allocator::host_local()).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to find a device driver that provides the specified allocator"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
