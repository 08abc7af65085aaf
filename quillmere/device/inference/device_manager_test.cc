/*
 * Tests of `DeviceManager`: driver registration by device type, allocator sharing across
 * placements, the memory-type checks and host fallback of buffer allocation, and how pipelines and
 * executables are split among drivers. Each test gets a fresh manager from the fixture and adds
 * `RecordingDriver`s to it directly, or has it build drivers from the registry's factories. A
 * `RecordingDriver` logs the executable name and placements of every load it receives, so tests
 * can see which driver got which executable and with which placements. A driver built with its own
 * `OwnBuffersAllocator` shares buffers with no other allocator, which drives the manager's "no
 * single allocator" paths.
 */
#include "quillmere/device/inference/device_manager.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/session_fixtures.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::MakeExecutable;
using ::quillmere_testing::MakePipeline;
using ::quillmere_testing::PipelineFile;
using ::quillmere_testing::TestDeviceDriver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint8_t kFloat = 0;

// Executables built here differ only in name and device type, so tests steer selection through
// device type, file order and ranking alone.
quillmere_testing::ExecutableSpec Exe(std::string name, std::string device) {
  return MakeExecutable(std::move(name), std::move(device), "cpu", kFloat, {{"x", 8, {2}}},
                        {{"y", 8, {2}}});
}

// Drivers made by the process-wide "counted" factory.
std::atomic<int> counted_drivers{0};

// Accepts only buffers of its own making, so two of them never share.
class OwnBuffersAllocator : public HostLocalAllocator {
 public:
  // Both conditions must hold: another allocator fails at once, even when the base allocator would
  // accept its buffers. So `FindCompatibleAllocator` fails for any placement list that mixes this
  // driver with another.
  bool CanUseBufferLike(Allocator* source_allocator, MemoryType memory_type,
                        BufferUsage buffer_usage, BufferUsage requested_usage) const override {
    return source_allocator == this && HostLocalAllocator::CanUseBufferLike(
                                           source_allocator, memory_type, buffer_usage,
                                           requested_usage);
  }
};

// A test driver that records the placements of every load, optionally with an allocator that
// shares with no other.
class RecordingDriver : public TestDeviceDriver {
 public:
  // With `own_allocator` false the driver keeps the base test driver's allocator, which two plain
  // `RecordingDriver`s can share.
  explicit RecordingDriver(std::string device_type, bool own_allocator = false)
      : TestDeviceDriver(std::move(device_type)) {
    if (own_allocator) own_allocator_ = std::make_unique<OwnBuffersAllocator>();
  }

  Allocator* allocator() const override {
    return own_allocator_ != nullptr ? own_allocator_.get() : TestDeviceDriver::allocator();
  }

  // The load is recorded before delegating, so a load that then fails in the base driver still
  // shows up in `loads`.
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
      absl::Span<const DevicePlacement> placements) override {
    loads.emplace_back(file->root()->name()->str(),
                       std::vector<DevicePlacement>(placements.begin(), placements.end()));
    return TestDeviceDriver::LoadExecutable(std::move(file), placements);
  }

  // One entry per load call, in call order: the executable's name and the placements the manager
  // passed for its group.
  std::vector<std::pair<std::string, std::vector<DevicePlacement>>> loads;

 private:
  std::unique_ptr<OwnBuffersAllocator> own_allocator_;
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  // `RegisterProcessTestDrivers` runs for every fixture. The function-local static makes the
  // "counted" registration happen once per process, because the registry outlives each test.
  DeviceManagerTest() {
    quillmere_testing::RegisterProcessTestDrivers();
    static const bool registered = [] {
      CHECK(DeviceDriverRegistry::Get()
                ->Register("counted",
                           []() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
                             // The counter is never reset, so tests compare it with a value read
                             // before they act.
                             ++counted_drivers;
                             return std::make_unique<TestDeviceDriver>("counted");
                           })
                .ok());
      return true;
    }();
    (void)registered;
  }

  // The manager owns the driver. The returned pointer stays valid as long as `manager_`, which is
  // the fixture's lifetime.
  RecordingDriver* AddDriver(std::string device_type, bool own_allocator = false) {
    auto driver = std::make_unique<RecordingDriver>(std::move(device_type), own_allocator);
    RecordingDriver* raw = driver.get();
    CHECK(manager_.RegisterDevice(std::move(driver)).ok());
    return raw;
  }

  DeviceManager manager_;
};

// The second registration finds "counted" already resolvable and returns without calling the
// factory. The counter therefore moves by exactly 1, and the placement resolves to the same queue
// as before.
TEST_F(DeviceManagerTest, RegisteringADeviceTypeTwiceMakesOneDriver) {
  const int before = counted_drivers;
  ASSERT_TRUE(manager_.RegisterDeviceType("counted").ok());
  auto first = manager_.ResolvePlacement(DevicePlacement("counted", 0));
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(manager_.RegisterDeviceType("counted").ok());
  EXPECT_EQ(counted_drivers - before, 1);
  EXPECT_EQ(*manager_.ResolvePlacement(DevicePlacement("counted", 0)), *first);
}

// "tflite" resolves, but "tflite:5" does not. The registry is then asked for a factory under the
// whole text "tflite:5", not under "tflite", so NotFound carries the full text.
TEST_F(DeviceManagerTest, AnUnresolvableTextAsksTheRegistryForItsWholeName) {
  ASSERT_TRUE(manager_.RegisterDeviceType("tflite").ok());
  EXPECT_THAT(manager_.RegisterDeviceType("tflite:5"),
              StatusIs(absl::StatusCode::kNotFound, "Driver factory not registered: tflite:5"));
}

// With no drivers an empty placement fails to resolve. After the first registration it resolves,
// so the second registration returns early and the queue is unchanged.
TEST_F(DeviceManagerTest, AnEmptyDeviceTypeAddsADriverOnlyWhenThereIsNone) {
  EXPECT_FALSE(manager_.ResolvePlacement(DevicePlacement()).ok());
  ASSERT_TRUE(manager_.RegisterDeviceType("").ok());
  auto queue = manager_.ResolvePlacement(DevicePlacement());
  ASSERT_TRUE(queue.ok());
  ASSERT_TRUE(manager_.RegisterDeviceType("").ok());
  EXPECT_EQ(*manager_.ResolvePlacement(DevicePlacement()), *queue);
}

// Covers four outcomes: an empty span is refused, placements of one driver share its allocator, an
// own-buffers driver splits a mixed list, and an unknown device type fails in the resolver with
// its own NotFound.
TEST_F(DeviceManagerTest, FindCompatibleAllocator) {
  RecordingDriver* tflite = AddDriver("tflite");
  AddDriver("other", /*own_allocator=*/true);
  const MemoryType memory = MemoryType::kDeviceVisible | MemoryType::kHostLocal;
  EXPECT_THAT(manager_.FindCompatibleAllocator(memory, BufferUsage::kAll, {}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "No placements provided"));
  // Both placements reach the one "tflite" driver, so its allocator is only compared with itself.
  const DevicePlacement same[] = {DevicePlacement("tflite", 0), DevicePlacement("tflite", -2)};
  EXPECT_EQ(*manager_.FindCompatibleAllocator(memory, BufferUsage::kAll, same),
            tflite->allocator());
  const DevicePlacement mixed[] = {DevicePlacement("tflite", 0), DevicePlacement("other", 0)};
  EXPECT_THAT(
      manager_.FindCompatibleAllocator(memory, BufferUsage::kAll, mixed).status(),
      StatusIs(absl::StatusCode::kNotFound,
               "No single allocator found that is compatible with all placements"));
  // No "gpu" driver exists, so the resolver's error passes through instead of the allocator
  // NotFound.
  const DevicePlacement unknown[] = {DevicePlacement("gpu", 0)};
  EXPECT_THAT(manager_.FindCompatibleAllocator(memory, BufferUsage::kAll, unknown).status(),
              StatusIs(absl::StatusCode::kNotFound, HasSubstr("driver 'gpu' was not found")));
}

// A `kHostLocal` request comes back with `kDeviceVisible` added. `kHostCached` is refused by the
// host-bit check.
TEST_F(DeviceManagerTest, DeviceVisibleAllocation) {
  RecordingDriver* tflite = AddDriver("tflite");
  AddDriver("other", /*own_allocator=*/true);
  const DevicePlacement one[] = {DevicePlacement("tflite", 0)};
  auto buffer = manager_.AllocateDeviceVisibleBuffer(MemoryType::kHostLocal, BufferUsage::kAll,
                                                     16, one);
  ASSERT_TRUE(buffer.ok()) << buffer.status();
  EXPECT_EQ((*buffer)->allocator(), tflite->allocator());
  EXPECT_TRUE(AllBitsSet((*buffer)->memory_type(), MemoryType::kDeviceVisible));

  EXPECT_THAT(manager_.AllocateDeviceVisibleBuffer(MemoryType::kHostCached, BufferUsage::kAll, 16,
                                                   one)
                  .status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Host-local buffers require the kHostLocal bit: kHostCached"));

  const DevicePlacement mixed[] = {DevicePlacement("tflite", 0), DevicePlacement("other", 0)};
  EXPECT_THAT(manager_.AllocateDeviceVisibleBuffer(MemoryType::kHostLocal, BufferUsage::kAll, 16,
                                                   mixed)
                  .status(),
              StatusIs(absl::StatusCode::kNotFound, HasSubstr("No single allocator")));
  // "tflite" and "other" share no allocator, so the buffer comes from the process-wide host-local
  // allocator. It lacks `kDeviceVisible` even though the request asked for it.
  auto fallback = manager_.TryAllocateDeviceVisibleBuffer(
      MemoryType::kHostLocal | MemoryType::kDeviceVisible, BufferUsage::kAll, 16, mixed);
  ASSERT_TRUE(fallback.ok()) << fallback.status();
  EXPECT_EQ((*fallback)->allocator(), Allocator::host_local());
  EXPECT_FALSE(AnyBitSet((*fallback)->memory_type(), MemoryType::kDeviceVisible));
}

// Resolving "tflite" would fail with NotFound here. Getting InvalidArgument shows the type check
// runs before any placement is resolved.
TEST_F(DeviceManagerTest, DeviceLocalAllocationNeedsTheDeviceLocalBitBeforeResolving) {
  // No driver at all: the type check comes first.
  EXPECT_THAT(manager_.AllocateDeviceLocalBuffer(MemoryType::kHostVisible, BufferUsage::kAll, 8,
                                                 {DevicePlacement("tflite", 0)})
                  .status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Device-local buffers require the kDeviceLocal bit: kHostVisible"));
}

TEST_F(DeviceManagerTest, LoadPipelineNeedsAPlacement) {
  AddDriver("tflite");
  EXPECT_THAT(manager_.LoadPipeline(PipelineFile(MakePipeline("P", {Exe("a", "tflite")})), {},
                                    nullptr)
                  .status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "At least one device placement is required to load a pipeline; even if "
                       "it's {}"));
}

// Targets are "gpu" and "tflite". "other" is registered first but can load neither, so the empty
// placement goes to "tflite" and is recorded as a copy carrying that device type. No driver has
// type "gpu", so "on_gpu" is never loaded.
TEST_F(DeviceManagerTest, AnEmptyPlacementGoesToTheDriverThatCanLoadATarget) {
  AddDriver("other");
  RecordingDriver* tflite = AddDriver("tflite");
  auto set = manager_.LoadPipeline(
      PipelineFile(MakePipeline("P", {Exe("on_gpu", "gpu"), Exe("on_tflite", "tflite")})),
      {DevicePlacement()}, nullptr);
  ASSERT_TRUE(set.ok()) << set.status();
  ASSERT_EQ((*set)->executables().size(), 1u);
  EXPECT_EQ((*set)->executables()[0]->driver(), tflite);
  EXPECT_THAT(tflite->loads,
              ElementsAre(std::make_pair(std::string("on_tflite"),
                                         std::vector<DevicePlacement>{DevicePlacement("tflite", -1)})));
}

// The empty-typed placement goes to the first driver that can load a target, which is "tflite"
// because it was added first. It joins the "tflite:0" group as a copy with the device type filled
// in. Executables come out in group order: tflite's before other's, though "o" is first in the
// file.
TEST_F(DeviceManagerTest, PlacementsOfOneDriverFormOneGroup) {
  RecordingDriver* tflite = AddDriver("tflite");
  RecordingDriver* other = AddDriver("other");
  const DevicePlacement placements[] = {DevicePlacement("tflite", 0), DevicePlacement("", -2),
                                        DevicePlacement("other", 0)};
  auto set = manager_.LoadPipeline(
      PipelineFile(MakePipeline("P", {Exe("o", "other"), Exe("t1", "tflite"), Exe("t2", "tflite")})),
      placements, nullptr);
  ASSERT_TRUE(set.ok()) << set.status();
  // One executable per group, in the order the drivers were first reached.
  ASSERT_EQ((*set)->executables().size(), 2u);
  EXPECT_EQ((*set)->executables()[0]->driver(), tflite);
  EXPECT_EQ((*set)->executables()[1]->driver(), other);
  // "t1" wins over "t2" because, without ranking, each driver gets the first candidate of its type
  // in file order.
  EXPECT_THAT(tflite->loads,
              ElementsAre(std::make_pair(std::string("t1"),
                                         std::vector<DevicePlacement>{
                                             DevicePlacement("tflite", 0),
                                             DevicePlacement::FromString("tflite:t")})));
  EXPECT_THAT(other->loads, ElementsAre(std::make_pair(
                                std::string("o"),
                                std::vector<DevicePlacement>{DevicePlacement("other", 0)})));
}

// Reversing the candidates makes "t2" first. Clearing them leaves no executable for the only
// driver, which gives the first NotFound message.
TEST_F(DeviceManagerTest, TheRankingCallbackChoosesAndCanLeaveNothing) {
  RecordingDriver* tflite = AddDriver("tflite");
  auto reverse = [](std::vector<const ExecutableDef*>* candidates) {
    std::reverse(candidates->begin(), candidates->end());
  };
  auto pipeline = MakePipeline("P", {Exe("t1", "tflite"), Exe("t2", "tflite")});
  auto set = manager_.LoadPipeline(PipelineFile(pipeline), {DevicePlacement("tflite", 0)}, reverse);
  ASSERT_TRUE(set.ok()) << set.status();
  ASSERT_EQ(tflite->loads.size(), 1u);
  EXPECT_EQ(tflite->loads[0].first, "t2");

  auto none = [](std::vector<const ExecutableDef*>* candidates) { candidates->clear(); };
  // The same spec is reused for a second file, while the first set and its file stay alive.
  EXPECT_THAT(manager_.LoadPipeline(PipelineFile(pipeline), {DevicePlacement("tflite", -1)}, none)
                  .status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Pipeline 'P' has no matching executable for the requested placements: "
                       "[tflite]; available executables: "));
}

// Candidates arrive in file order ("o", "t"), so erasing the first drops "other"'s only candidate.
// The load fails with the per-driver message, which lists that group's two placements.
TEST_F(DeviceManagerTest, ADriverLeftWithoutACandidateFailsTheLoad) {
  AddDriver("tflite");
  AddDriver("other");
  auto keep_tflite = [](std::vector<const ExecutableDef*>* candidates) {
    candidates->erase(candidates->begin());
  };
  const DevicePlacement placements[] = {DevicePlacement("other", 0), DevicePlacement("other", -2),
                                        DevicePlacement("tflite", 0)};
  EXPECT_THAT(
      manager_
          .LoadPipeline(PipelineFile(MakePipeline("P", {Exe("o", "other"), Exe("t", "tflite")})),
                        placements, keep_tflite)
          .status(),
      StatusIs(absl::StatusCode::kNotFound,
               "Pipeline P has no available executable for driver other handling placements "
               "other:0,other:t"));
}

// Target conversion runs over all executables before any driver loads. The first executable
// lacking a target fails the call, and `loads` stays empty.
TEST_F(DeviceManagerTest, AnExecutableWithoutATargetFailsBeforeAnyDriverIsInvolved) {
  RecordingDriver* tflite = AddDriver("tflite");
  auto pipeline = MakePipeline("P", {Exe("a", "tflite"), Exe("b", "tflite")});
  pipeline.executables[0].target.reset();
  EXPECT_THAT(
      manager_.LoadPipeline(PipelineFile(pipeline), {DevicePlacement("tflite", 0)}, nullptr)
          .status(),
      StatusIs(absl::StatusCode::kInvalidArgument, "No target specified"));
  EXPECT_TRUE(tflite->loads.empty());
}

TEST_F(DeviceManagerTest, LoadExecutable) {
  RecordingDriver* tflite = AddDriver("tflite");
  std::shared_ptr<FlatBufferFile<PipelineDef>> pipeline =
      PipelineFile(MakePipeline("P", {Exe("a", "tflite")}));
  auto executable_file = [&pipeline]() {
    // The deleter captures the shared pipeline, so the pipeline buffer outlives the executable
    // file that points into it.
    auto file = FlatBufferFile<ExecutableDef>::Create(pipeline->root()->executables()->Get(0),
                                                      [pipeline] {});
    CHECK(file.ok());
    return *std::move(file);
  };
  auto set = manager_.LoadExecutable(executable_file(), {DevicePlacement()});
  ASSERT_TRUE(set.ok()) << set.status();
  EXPECT_EQ((*set)->executables()[0]->driver(), tflite);
  // No placements reach no driver. The set is created with zero executables and refuses that.
  EXPECT_THAT(manager_.LoadExecutable(executable_file(), {}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "One or more executables required"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
