/*
 * Tests that a session state turns each pipeline edge into one named tensor, picks its allocator
 * from the placements, falls back to host memory for single tensors, keeps feed and fetch lookups
 * apart, and copies data in and out at once. The fixture registers a test driver under "tflite"
 * and builds each state over a one-executable pipeline loaded there. Two tests add a driver whose
 * allocator makes device memory only for small tensors and shares buffers with no other allocator,
 * which forces both fallbacks.
 */
#include "quillmere/device/inference/inference_session_state.h"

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
using ::quillmere_testing::EdgeSpec;
using ::quillmere_testing::MakeExecutable;
using ::quillmere_testing::MakePipeline;
using ::quillmere_testing::PipelineFile;
using ::quillmere_testing::TestDeviceDriver;
using ::testing::ElementsAre;

// Makes device-visible memory only for tensors of at most 8 bytes; anything host-local always.
class SmallDeviceMemoryAllocator : public HostLocalAllocator {
 public:
  // Accepts only its own buffers, so no other allocator can share with it, and a session placed on
  // its device plus another finds no common allocator.
  bool CanUseBufferLike(Allocator* source_allocator, MemoryType memory_type,
                        BufferUsage buffer_usage, BufferUsage requested_usage) const override {
    return source_allocator == this && HostLocalAllocator::CanUseBufferLike(
                                           source_allocator, memory_type, buffer_usage,
                                           requested_usage);
  }
  // Requests above 8 bytes are refused, so the session asks for host-local memory instead.
  bool CanAllocate(MemoryType memory_type, BufferUsage usage, uint64_t size) const override {
    return size <= 8 && HostLocalAllocator::CanAllocate(memory_type, usage, size);
  }
  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType memory_type, BufferUsage usage,
                                                   uint64_t size) override {
    // Host-local requests go straight to host memory and skip the size limit, so large tensors
    // still get a buffer.
    if (!AnyBitSet(memory_type, MemoryType::kDeviceVisible)) {
      return AllocateHostMemory(memory_type, usage, size);
    }
    return HostLocalAllocator::Allocate(memory_type, usage, size);
  }
};

class SmallMemoryDriver : public TestDeviceDriver {
 public:
  explicit SmallMemoryDriver(std::string device_type) : TestDeviceDriver(std::move(device_type)) {}
  // The member is mutable because this accessor is const but hands out a non-const pointer.
  Allocator* allocator() const override { return &allocator_; }

 private:
  mutable SmallDeviceMemoryAllocator allocator_;
};

class InferenceSessionStateTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so tflite_allocator_ was already read from the
  // driver that is moved into the manager here; tflite_ is empty afterwards.
  InferenceSessionStateTest() { CHECK(manager_->RegisterDevice(std::move(tflite_)).ok()); }

  // A state of a pipeline with one executable for `device_type` and the given edges, placed on
  // `placements`.
  std::unique_ptr<InferenceSessionState> MakeState(
      std::vector<EdgeSpec> inputs, std::vector<EdgeSpec> outputs,
      std::vector<DevicePlacement> placements = {DevicePlacement("tflite", 0)}) {
    // The pipeline always loads on tflite placement 0; only the state's own placements vary, so
    // they alone decide the state's allocator.
    auto set = manager_->LoadPipeline(
        PipelineFile(MakePipeline("P", {MakeExecutable("e", "tflite", "cpu", 0, std::move(inputs),
                                                       std::move(outputs))})),
        {DevicePlacement("tflite", 0)}, nullptr);
    // Setup failures abort with their status rather than failing one expectation.
    CHECK(set.ok()) << set.status();
    auto state = std::make_unique<InferenceSessionState>(manager_, "P", placements);
    absl::Status status = state->Initialize(*std::move(set));
    CHECK(status.ok()) << status;
    return state;
  }

  std::shared_ptr<DeviceManager> manager_ = std::make_shared<DeviceManager>();
  std::unique_ptr<TestDeviceDriver> tflite_ = std::make_unique<TestDeviceDriver>("tflite");
  Allocator* tflite_allocator_ = tflite_->allocator();
};

TEST_F(InferenceSessionStateTest, OneNamedTensorPerEdge) {
  auto state = MakeState({{"a", 8, {2, 3}}, {"b", 6, {4}}}, {{"c", 3, {5}}});
  // Two input edges give two feeds and the one output edge gives one fetch, in edge order.
  ASSERT_EQ(state->feeds().size(), 2u);
  ASSERT_EQ(state->fetches().size(), 1u);
  EXPECT_EQ(state->allocator(), tflite_allocator_);
  struct Want {
    const Tensor* tensor;
    const char* name;
    TensorAttr attr;
  };
  // Each tensor and its buffer carry the edge name, and the buffer holds exactly the element count
  // times the element size, from the driver's allocator, in memory visible to both device and
  // host.
  for (const Want& want : std::vector<Want>{
           {state->feeds()[0].get(), "a", TensorAttr(DataType::kFloat32, {2, 3})},
           {state->feeds()[1].get(), "b", TensorAttr(DataType::kInt32, {4})},
           {state->fetches()[0].get(), "c", TensorAttr(DataType::kUint8, {5})},
       }) {
    EXPECT_EQ(want.tensor->name(), want.name);
    EXPECT_EQ(want.tensor->buffer()->debug_name(), want.name);
    EXPECT_TRUE(TensorAttr::Equal(want.tensor->attr(), want.attr)) << want.name;
    EXPECT_EQ(want.tensor->buffer()->byte_length(),
              DataTypeSize(want.attr.type) * want.attr.shape.element_count());
    EXPECT_EQ(want.tensor->buffer()->allocator(), tflite_allocator_);
    EXPECT_TRUE(AllBitsSet(want.tensor->buffer()->memory_type(),
                           InferenceSessionState::kDeviceVisibleMemory));
  }
}

TEST_F(InferenceSessionStateTest, ZeroSizeEdgesGetZeroByteBuffers) {
  // A zero dimension and a -1 dimension both yield empty buffers.
  auto state = MakeState({{"empty", 8, {0, 4}}, {"unknown", 8, {-1, 4}}}, {{"y", 8, {}}});
  EXPECT_EQ(state->feeds()[0]->buffer()->byte_length(), 0u);
  EXPECT_EQ(state->feeds()[1]->buffer()->byte_length(), 0u);
  // Rank 0 holds one element.
  EXPECT_EQ(state->fetches()[0]->buffer()->byte_length(), 4u);
}

TEST_F(InferenceSessionStateTest, PlacementsWithoutASharedAllocatorUseHostMemory) {
  // Placing on both drivers leaves no allocator they share, so the state and every tensor use the
  // process-wide host allocator.
  ASSERT_TRUE(manager_->RegisterDevice(std::make_unique<SmallMemoryDriver>("other")).ok());
  auto state = MakeState({{"x", 8, {2}}}, {{"y", 8, {2}}},
                         {DevicePlacement("tflite", 0), DevicePlacement("other", 0)});
  EXPECT_EQ(state->allocator(), Allocator::host_local());
  EXPECT_EQ(state->feeds()[0]->buffer()->allocator(), Allocator::host_local());
  EXPECT_EQ(state->fetches()[0]->buffer()->allocator(), Allocator::host_local());
}

TEST_F(InferenceSessionStateTest, ATensorTheAllocatorCannotPlaceOnTheDeviceGoesToHostMemory) {
  ASSERT_TRUE(manager_->RegisterDevice(std::make_unique<SmallMemoryDriver>("other")).ok());
  // With only "other" placed, its allocator is the session's: the two-element feed needs 8 bytes
  // and gets device-visible memory, while the three-element feed needs 12, over the limit, and
  // lands in host-local memory of those 12 bytes.
  auto state = MakeState({{"small", 8, {2}}, {"large", 8, {3}}}, {{"y", 8, {2}}},
                         {DevicePlacement("other", 0)});
  EXPECT_TRUE(AnyBitSet(state->feeds()[0]->buffer()->memory_type(), MemoryType::kDeviceVisible));
  EXPECT_FALSE(AnyBitSet(state->feeds()[1]->buffer()->memory_type(), MemoryType::kDeviceVisible));
  EXPECT_TRUE(AllBitsSet(state->feeds()[1]->buffer()->memory_type(), MemoryType::kHostLocal));
  EXPECT_EQ(state->feeds()[1]->buffer()->byte_length(), 12u);
}

TEST_F(InferenceSessionStateTest, LookupsKeepFeedsAndFetchesApart) {
  // Two feeds share the name x and the only fetch is y, so each name exists in one list only.
  auto state = MakeState({{"x", 8, {2}}, {"x", 6, {2}}}, {{"y", 8, {2}}});
  EXPECT_THAT(state->LookupFeed("y").status(),
              StatusIs(absl::StatusCode::kNotFound, "Feed tensor 'y' not found on pipeline P"));
  EXPECT_THAT(state->LookupFetch("x").status(),
              StatusIs(absl::StatusCode::kNotFound, "Fetch tensor 'x' not found on pipeline P"));
  // Two edges of one name: the first wins.
  auto x = state->LookupFeed("x");
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(*x, state->feeds()[0].get());
  EXPECT_TRUE(state->HasFeed("x"));
  EXPECT_FALSE(state->HasFeed("y"));
  EXPECT_TRUE(state->HasFetch("y"));
  EXPECT_FALSE(state->HasFetch("nope"));
  // Failed lookups add nothing: the feed list still holds two tensors.
  EXPECT_EQ(state->feeds().size(), 2u);
}

TEST_F(InferenceSessionStateTest, ImmediateCopiesInAndOut) {
  auto state = MakeState({{"x", 8, {3}}}, {{"y", 8, {3}}});
  auto source = Tensor::Allocate(DataType::kFloat32, {3});
  ASSERT_TRUE(source.ok());
  const std::vector<float> values = {1.5f, -2, 4};
  ASSERT_TRUE((*source)->WriteQuantized(values).ok());
  // The float source written into the float feed reads back unchanged, fraction included.
  ASSERT_TRUE(state->WriteFeedTensor("x", **source).ok());
  std::vector<float> in_feed;
  ASSERT_TRUE(state->feeds()[0]->ReadDequantized(&in_feed, 0).ok());
  EXPECT_EQ(in_feed, values);

  // The fetch is filled directly, then read into an int32 tensor, whose values come out as 7, 8
  // and 9.
  ASSERT_TRUE(state->fetches()[0]->WriteQuantized({7.0f, 8.0f, 9.0f}).ok());
  auto destination = Tensor::Allocate(DataType::kInt32, {3});
  ASSERT_TRUE(destination.ok());
  ASSERT_TRUE(state->ReadFetchTensor("y", destination->get()).ok());
  std::vector<float> read;
  ASSERT_TRUE((*destination)->ReadDequantized(&read, 0).ok());
  EXPECT_THAT(read, ElementsAre(7, 8, 9));

  // Writes only reach feeds, so the fetch name y is not found.
  EXPECT_THAT(state->WriteFeedTensor("y", **source),
              StatusIs(absl::StatusCode::kNotFound, "Feed tensor 'y' not found on pipeline P"));
  auto too_long = Tensor::Allocate(DataType::kFloat32, {4});
  ASSERT_TRUE(too_long.ok());
  // A four-element source does not fit the three-element feed, so the copy fails.
  EXPECT_FALSE(state->WriteFeedTensor("x", **too_long).ok());
}

TEST_F(InferenceSessionStateTest, AnInvalidElementTypeIsRefused) {
  auto state = MakeState({{"x", 8, {2}}}, {{"y", 8, {2}}});
  EXPECT_THAT(state->AllocateTensor(TensorAttr(static_cast<DataType>(5), {2})).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unable to allocate a tensor of invalid data type 5 on pipeline P"));
  auto tensor = state->AllocateTensor(TensorAttr(DataType::kInt16, {3}));
  ASSERT_TRUE(tensor.ok());
  // A valid attribute still allocates after the refusal: three 16-bit elements take 6 bytes.
  EXPECT_EQ((*tensor)->buffer()->byte_length(), 6u);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
