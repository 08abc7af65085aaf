/*
 * Tests placement parsing and printing, placement resolution on the test driver, the device-type
 * check for executables, and the registry's registration, lookup and factory-error behaviour. Each
 * registry test builds its own local registry, so those tests share no state. The exception is the
 * last test, which checks the process-wide registry and the module initialiser that creates it at
 * start-up.
 */
#include "quillmere/device/inference/device_driver.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/device_placement.h"
#include "testing/podvault/status_matchers.h"
#include "base/vorpex_initializer.h"
#include "testing/quillmere/test_device_driver.h"

// The object behind the "quillmere_device_inference" module initialiser, declared here so the last
// test can read its name, type and done flag.
extern VorpexInitializer vorpex_initializer_module_quillmere_device_inference;

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::TestDeviceDriver;

TEST(DevicePlacementTest, ParsesAndPrints) {
  struct Case {
    const char* text;
    const char* device_type;
    int32_t queue;
    const char* printed;
  };
  // How to read the table: "t" and -2 both mean the transfer queue and print as ":t". An empty or
  // -1 queue means any queue and prints with no suffix. Unparsable text gives 0, and a leading
  // number keeps its digits and drops the rest. Out-of-range numbers saturate to the int32 limits.
  // Only the text before the first colon is the type, and an empty type prints as the empty string
  // even when a queue is set.
  for (const Case& c : std::vector<Case>{
           {"tflite", "tflite", -1, "tflite"},
           {"tflite:t", "tflite", -2, "tflite:t"},
           {"tflite:0", "tflite", 0, "tflite:0"},
           {"tflite:", "tflite", -1, "tflite"},
           {"tflite:-2", "tflite", -2, "tflite:t"},
           {"tflite:-1", "tflite", -1, "tflite"},
           {"tflite:-5", "tflite", -5, "tflite:-5"},
           {"tflite:x", "tflite", 0, "tflite:0"},
           {"tflite:3z", "tflite", 3, "tflite:3"},
           {"tflite: +7", "tflite", 7, "tflite:7"},
           {"tflite:99999999999", "tflite", 2147483647, "tflite:2147483647"},
           {"tflite:-99999999999", "tflite", -2147483647 - 1, "tflite:-2147483648"},
           {"tflite:tt", "tflite", 0, "tflite:0"},
           {"a:b:c", "a", 0, "a:0"},
           {":t", "", -2, ""},
           {"", "", -1, ""},
       }) {
    const DevicePlacement placement = DevicePlacement::FromString(c.text);
    EXPECT_EQ(placement.device_type, c.device_type) << c.text;
    EXPECT_EQ(placement.queue, c.queue) << c.text;
    EXPECT_EQ(placement.ToString(), c.printed) << c.text;
  }
  EXPECT_EQ(DevicePlacement::FromString("tflite:-1"), DevicePlacement::FromString("tflite"));
  EXPECT_EQ(DevicePlacement(), DevicePlacement("", -1));
}

TEST(DeviceDriverTest, ResolvesPlacements) {
  // A single-queue driver, so transfer, any-queue, index 0 and untyped placements all resolve to
  // queue 0.
  TestDeviceDriver driver("tflite");
  DeviceQueue* first = driver.queue(0);
  for (const DevicePlacement& placement :
       {DevicePlacement("tflite", -2), DevicePlacement("tflite", -1), DevicePlacement("tflite", 0),
        DevicePlacement("", -1)}) {
    absl::StatusOr<DeviceQueue*> queue = driver.ResolvePlacement(placement);
    ASSERT_TRUE(queue.ok()) << placement;
    EXPECT_EQ(*queue, first) << placement;
  }
  EXPECT_EQ(first->name(), "tflite0");
  EXPECT_THAT(driver.ResolvePlacement(DevicePlacement("gpu", 0)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Driver 'tflite' unable to resolve placement meant for another driver: "
                       "gpu:0"));
  // Index 1 is one past the only queue, and -5 is a negative index that is neither special value;
  // both give the same out-of-bounds message.
  for (int32_t queue : {1, -5}) {
    EXPECT_THAT(driver.ResolvePlacement(DevicePlacement("tflite", queue)).status(),
                StatusIs(absl::StatusCode::kInvalidArgument,
                         absl::StrCat("Placement queue out of bounds, only 1 queues are "
                                      "available; placement: tflite:",
                                      queue)));
  }

  // Two dispatch queues plus a separate transfer queue: -2 now picks that queue instead of queue
  // 0, and index 1 becomes valid.
  TestDeviceDriver with_transfer("tflite", 2, /*separate_transfer_queue=*/true);
  EXPECT_EQ(*with_transfer.ResolvePlacement(DevicePlacement("tflite", -2)),
            with_transfer.transfer_queue());
  EXPECT_EQ(*with_transfer.ResolvePlacement(DevicePlacement("tflite", 1)), with_transfer.queue(1));
}

TEST(DeviceDriverTest, CanLoadExecutableWithTargetComparesDeviceTypeOnly) {
  TestDeviceDriver driver("tflite");
  // Only the device type counts: "gpu" and kFloat16 do not matter, while "tflite2" is refused, so
  // the match is exact rather than by prefix.
  EXPECT_TRUE(driver.CanLoadExecutableWithTarget(
      Target::FromParts("tflite", "gpu", InferenceType::kFloat16)));
  EXPECT_FALSE(
      driver.CanLoadExecutableWithTarget(Target::FromParts("tflite2", "cpu", InferenceType::kFloat)));
}

TEST(DeviceDriverRegistryTest, RegistersAndCreates) {
  DeviceDriverRegistry registry;
  EXPECT_FALSE(registry.HasDriver(""));
  // `Create()` uses this registry's empty default name, so with no factories it reports "No
  // drivers registered".
  EXPECT_THAT(registry.Create().status(),
              StatusIs(absl::StatusCode::kNotFound, "No drivers registered"));
  ASSERT_TRUE(registry.Register("x", TestDeviceDriver::Factory("x", 1)).ok());
  EXPECT_TRUE(registry.HasDriver(""));
  EXPECT_TRUE(registry.HasDriver("x"));
  EXPECT_FALSE(registry.HasDriver("tflite"));
  // The rejected factory would make two queues; the single-queue check after `Create` below shows
  // that the first registration was kept.
  EXPECT_THAT(registry.Register("x", TestDeviceDriver::Factory("x", 2)),
              StatusIs(absl::StatusCode::kAlreadyExists, "Driver already registered: x"));
  absl::StatusOr<std::unique_ptr<DeviceDriver>> driver = registry.Create("x");
  ASSERT_TRUE(driver.ok());
  // The first factory stayed.
  EXPECT_EQ((*driver)->dispatch_queues().size(), 1u);
  absl::StatusOr<std::unique_ptr<DeviceDriver>> any = registry.Create("");
  ASSERT_TRUE(any.ok());
  EXPECT_EQ((*any)->device_type(), "x");
  // Names are matched whole; a placement-style string is not split into a device type.
  EXPECT_THAT(registry.Create("tflite:5").status(),
              StatusIs(absl::StatusCode::kNotFound, "Driver factory not registered: tflite:5"));
}

TEST(DeviceDriverRegistryTest, FactoryErrorsPassThroughAndMayUseTheRegistry) {
  // The default name "nested" is registered below, so `Create()` with no argument uses that
  // factory.
  DeviceDriverRegistry registry("nested");
  ASSERT_TRUE(registry
                  .Register("broken",
                            []() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
                              return absl::UnavailableError("no device");
                            })
                  .ok());
  EXPECT_THAT(registry.Create("broken").status(),
              StatusIs(absl::StatusCode::kUnavailable, "no device"));
  // A factory runs with the registry's mutex released.
  ASSERT_TRUE(registry
                  .Register("nested",
                            [&registry]() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
                              // This call locks the registry's mutex from inside a factory; it
                              // completes only because `Create` releases the mutex before running
                              // the factory.
                              EXPECT_TRUE(registry.HasDriver("broken"));
                              return std::make_unique<TestDeviceDriver>("nested");
                            })
                  .ok());
  absl::StatusOr<std::unique_ptr<DeviceDriver>> driver = registry.Create();
  ASSERT_TRUE(driver.ok());
  EXPECT_EQ((*driver)->device_type(), "nested");
}

TEST(DeviceDriverRegistryTest, TheProcessWideRegistryExistsAfterStartUp) {
  // The module initialiser survived the link and ran during start-up; `Get` keeps handing out
  // the same registry.
  EXPECT_STREQ(vorpex_initializer_module_quillmere_device_inference.name(),
               "quillmere_device_inference");
  EXPECT_STREQ(vorpex_initializer_module_quillmere_device_inference.type(), "module");
  EXPECT_TRUE(vorpex_initializer_module_quillmere_device_inference.done());
  DeviceDriverRegistry* registry = DeviceDriverRegistry::Get();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, DeviceDriverRegistry::Get());
  // Nothing registers this name, so the shared registry reports NOT_FOUND whatever other drivers
  // are registered in the process.
  EXPECT_THAT(registry->Create("no-such-driver").status(),
              StatusIs(absl::StatusCode::kNotFound, "Driver factory not registered: no-such-driver"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
