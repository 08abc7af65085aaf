#include "translating/offline/translator/hybrid/tflite_driver_register.h"

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "tensorflow/lite/mutable_op_resolver.h"

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {
namespace {

using ::quillmere::device::inference::DeviceDriverRegistry;
using ::quillmere::device::inference::driver::tflite::TfliteDriver;

// The kernel thread count of the registered "tflite" driver, or -1 when there is none.
int RegisteredThreadCount() {
  auto driver = DeviceDriverRegistry::Get()->Create("tflite");
  if (!driver.ok()) return -1;
  auto* tflite_driver = dynamic_cast<TfliteDriver*>(driver->get());
  return tflite_driver == nullptr ? -1 : tflite_driver->num_threads();
}

// Registration is process-wide and permanent, so each scenario runs in a child process of its
// own and reports through its exit code.
TEST(RegisterTfliteDriverTest, ConcurrentCallsRegisterOnceWithTheFirstThreadCount) {
  EXPECT_EXIT(
      {
        RegisterTfliteDriver(1);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([] { RegisterTfliteDriver(4); });
        for (std::thread& thread : threads) thread.join();
        std::exit(RegisteredThreadCount() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RegisterTfliteDriverTest, ConcurrentFirstCallsRegisterOnce) {
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([] { RegisterTfliteDriver(3); });
        for (std::thread& thread : threads) thread.join();
        std::exit(RegisteredThreadCount() == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RegisterTfliteDriverTest, KeepsADriverRegisteredBefore) {
  EXPECT_EXIT(
      {
        const absl::Status status = quillmere::device::inference::RegisterTfliteDriver(
            std::make_shared<::tflite::MutableOpResolver>(), 7);
        if (!status.ok()) std::exit(2);
        RegisterTfliteDriver(1);
        std::exit(RegisteredThreadCount() == 7 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
