/*
 * Tests Tensor's allocation paths, element-range operations, quantized reads and writes, gathering
 * and text output against small hand-built tensors. MustAllocate and TensorOf build heap tensors,
 * with TensorOf seeding the buffer with raw bytes. Contents reads the whole buffer back,
 * reinterpreted as one element type, so most tests compare buffers element by element. Error cases
 * match full messages, and one case checks that a refused write leaves the buffer as it was.
 */
#include "quillmere/device/inference/tensor.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Aborts the whole test binary through CHECK_OK rather than failing one test, so it suits
// allocations expected to succeed.
std::unique_ptr<Tensor> MustAllocate(DataType type, Shape shape,
                                     QuantizationParams q = QuantizationParams()) {
  absl::StatusOr<std::unique_ptr<Tensor>> tensor = Tensor::Allocate(type, shape, q);
  CHECK_OK(tensor.status());
  return *std::move(tensor);
}

template <typename T>
std::vector<T> Contents(const Tensor& tensor) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(tensor.ReadBufferUntyped(&bytes).ok());
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

template <typename T>
std::unique_ptr<Tensor> TensorOf(DataType type, Shape shape, const std::vector<T>& values,
                                  QuantizationParams q = QuantizationParams()) {
  std::unique_ptr<Tensor> tensor = MustAllocate(type, shape, q);
  // Writes raw bytes from offset 0 with no conversion, so T must match the tensor's element type
  // for the values to mean what the test says.
  CHECK_OK(tensor->buffer()->WriteData(0, values.data(), values.size() * sizeof(T)));
  return tensor;
}

TEST(TensorTest, AllocateMakesExactHeapBuffers) {
  std::unique_ptr<Tensor> tensor = MustAllocate(DataType::kFloat32, {2, 3});
  EXPECT_EQ(tensor->name(), "(heap)");
  // Two rows of three float32 elements give 2*3*4 = 24 bytes, with nothing rounded up.
  EXPECT_EQ(tensor->buffer()->byte_length(), 24u);
  EXPECT_EQ(tensor->buffer()->memory_type(), MemoryType::kHostLocal);
  EXPECT_EQ(tensor->buffer()->usage(), BufferUsage::kAll);
  EXPECT_EQ(tensor->DebugStringShort(), "(heap) float32 [2,3]");
  EXPECT_EQ(Tensor::Wrap(tensor->attr(), tensor->buffer())->DebugStringShort(),
            "wrapped float32 [2,3]");
}

TEST(TensorTest, AllocateLikeUsesTheStoragesAllocatorAndTheViewsLength) {
  HostLocalAllocator device_allocator;
  absl::StatusOr<std::shared_ptr<Buffer>> storage = device_allocator.Allocate(
      MemoryType::kDeviceVisible, BufferUsage::kDispatch, 64);
  ASSERT_TRUE(storage.ok());
  // This is a 12-byte view at offset 16 of a 64-byte storage. The copy is expected to take its
  // allocator from the storage but its length from the view.
  absl::StatusOr<std::shared_ptr<Buffer>> view = Buffer::Subspan(*storage, 16, 12);
  ASSERT_TRUE(view.ok());
  std::unique_ptr<Tensor> tensor = Tensor::Wrap(TensorAttr(DataType::kInt32, {3}), *view);
  absl::StatusOr<std::unique_ptr<Tensor>> like = Tensor::AllocateLike(*tensor);
  ASSERT_TRUE(like.ok()) << like.status();
  EXPECT_EQ((*like)->name(), "wrapped");
  EXPECT_EQ((*like)->buffer()->byte_length(), 12u);
  EXPECT_EQ((*like)->buffer()->allocator(), &device_allocator);
  EXPECT_EQ((*like)->buffer()->memory_type(), (*view)->memory_type());
}

TEST(TensorTest, AllocateCopyCopiesValues) {
  std::unique_ptr<Tensor> source =
      TensorOf<int16_t>(DataType::kInt16, {3}, {1, -2, 3}, QuantizationParams(1, 0.5));
  absl::StatusOr<std::unique_ptr<Tensor>> copy = Tensor::AllocateCopy(*source);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ((*copy)->name(), "(heap)");
  EXPECT_THAT(Contents<int16_t>(**copy), ElementsAre(1, -2, 3));
  // The copy also keeps the source's quantization, zero point 1 and scale 0.5.
  EXPECT_TRUE(TensorAttr::Equal((*copy)->attr(), source->attr()));
}

TEST(TensorTest, Fill) {
  std::unique_ptr<Tensor> tensor = MustAllocate(DataType::kInt16, {6});
  const ScalarValue seven(DataType::kInt16, QuantizationParams(), 7);
  ASSERT_TRUE(tensor->Fill(2, 3, seven).ok());
  // Offset 2 and length 3 cover elements 2, 3 and 4; the untouched elements read as 0.
  EXPECT_THAT(Contents<int16_t>(*tensor), ElementsAre(0, 0, 7, 7, 7, 0));
  ASSERT_TRUE(tensor->Fill(4, Tensor::kToEnd, seven).ok());
  EXPECT_THAT(Contents<int16_t>(*tensor), ElementsAre(0, 0, 7, 7, 7, 7));
  // An empty range at the very end is accepted, since offset 6 equals the count.
  EXPECT_TRUE(tensor->Fill(6, Tensor::kToEnd, seven).ok());
  EXPECT_THAT(tensor->Fill(7, Tensor::kToEnd, seven),
              StatusIs(absl::StatusCode::kInvalidArgument, "offset 7 out of bounds (6)"));
  // 5+2 = 7 exceeds 6, yet the message names only the offset, not the length.
  EXPECT_THAT(tensor->Fill(5, 2, seven),
              StatusIs(absl::StatusCode::kInvalidArgument, "offset 5 out of bounds (6)"));
  // A length that would wrap around is refused, not wrapped.
  EXPECT_THAT(tensor->Fill(1, ~size_t{0} - 1, seven),
              StatusIs(absl::StatusCode::kInvalidArgument, "offset 1 out of bounds (6)"));
}

TEST(TensorTest, ReadAndWriteTensorRanges) {
  std::unique_ptr<Tensor> source = TensorOf<int32_t>(DataType::kInt32, {4}, {10, 20, 30, 40});
  std::unique_ptr<Tensor> target = MustAllocate(DataType::kFloat32, {3});
  // Elements 1 to 3 of the int32 source land at 0 to 2 of the float32 target, converted by value,
  // not by bits.
  ASSERT_TRUE(source->ReadTensorRange(1, 0, 3, target.get()).ok());
  EXPECT_THAT(Contents<float>(*target), ElementsAre(20.0f, 30.0f, 40.0f));
  // A zero-length range may start at either end: 4 is the source count and 3 is the target count.
  EXPECT_TRUE(source->ReadTensorRange(4, 3, 0, target.get()).ok());
  EXPECT_THAT(source->ReadTensorRange(2, 0, 3, target.get()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "source_offset+length out of bounds (2+3 not in 4)"));
  EXPECT_THAT(source->ReadTensorRange(0, 1, 3, target.get()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "target_offset+length out of bounds (1+3 not in 3)"));

  std::unique_ptr<Tensor> quantized =
      MustAllocate(DataType::kUint8, {4}, QuantizationParams(10, 0.5));
  // Each int32 value v becomes v/0.5 + 10, so 10 -> 30, 20 -> 50, 30 -> 70 and 40 -> 90.
  ASSERT_TRUE(quantized->WriteTensorRange(*source, 0, 0, 4).ok());
  EXPECT_THAT(Contents<uint8_t>(*quantized), ElementsAre(30, 50, 70, 90));
}

TEST(TensorTest, WriteQuantizedAndReadDequantized) {
  std::unique_ptr<Tensor> plain = MustAllocate(DataType::kFloat32, {2});
  ASSERT_TRUE(plain->WriteQuantized(std::vector<float>{1.25f, -0.0f}).ok());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plain->ReadBufferUntyped(&bytes).ok());
  const float expected[] = {1.25f, -0.0f};
  // An unquantized float32 tensor takes the floats bit for bit, including the sign of -0.0, hence
  // memcmp rather than a float comparison.
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 8), 0);

  std::unique_ptr<Tensor> tensor = MustAllocate(DataType::kUint8, {6}, QuantizationParams(10, 0.5));
  ASSERT_TRUE(tensor->WriteQuantized(std::vector<float>{1.0f, -100.0f, 0, 0, 0, 2.0f}).ok());
  // With zero point 10 and scale 0.5, q = v/0.5 + 10: 1.0 -> 12, 0 -> 10 and 2.0 -> 14, while -100
  // would give -190 and is stored as 0, the bottom of uint8.
  EXPECT_THAT(Contents<uint8_t>(*tensor), ElementsAre(12, 0, 10, 10, 10, 14));
  std::vector<float> values;
  ASSERT_TRUE(tensor->ReadDequantized(&values, 0).ok());
  // Dequantizing computes (q - 10) * 0.5, so the stored 0 comes back as (0 - 10) * 0.5 = -5.
  EXPECT_THAT(values, ElementsAre(1.0f, -5.0f, 0, 0, 0, 2.0f));
  std::vector<float> tail(2);
  ASSERT_TRUE(tensor->ReadDequantized(absl::MakeSpan(tail), 4).ok());
  EXPECT_THAT(tail, ElementsAre(0.0f, 2.0f));
  // 3.0 at offset 5 becomes 3/0.5 + 10 = 16; the other elements are untouched.
  ASSERT_TRUE(tensor->WriteQuantized(std::vector<float>{3.0f}, 5).ok());
  EXPECT_THAT(Contents<uint8_t>(*tensor), ElementsAre(12, 0, 10, 10, 10, 16));

  EXPECT_THAT(tensor->WriteQuantized(std::vector<float>(7, 1.0f)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Src/dst mismatch during quantization; source buffer has 7 elements but "
                       "tensor (heap) expects 6: uint8 [6]"));
  // The refused write of seven values left all six elements unchanged.
  EXPECT_THAT(Contents<uint8_t>(*tensor), ElementsAre(12, 0, 10, 10, 10, 16));
  EXPECT_THAT(tensor->WriteQuantized(std::vector<float>(2, 1.0f), 5),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Src/dst mismatch during quantization; source buffer has 2 elements with "
                       "offset 5 but tensor (heap) has 6: uint8 [6]"));
  // The vector overload resizes to all six elements, so any non-zero offset runs past the end: 1 +
  // 6 = 7 > 6.
  EXPECT_THAT(tensor->ReadDequantized(&values, 1),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Src/dst mismatch during dequantization; target buffer has 6 elements "
                       "with offset 1 but tensor (heap) has 6: uint8 [6]"));
}

TEST(TensorTest, Gather) {
  std::unique_ptr<Tensor> tensor = TensorOf<int32_t>(DataType::kInt32, {2, 3}, {1, 2, 3, 4, 5, 6});
  std::unique_ptr<Tensor> output = MustAllocate(DataType::kInt32, {4});
  const std::vector<int> indices = {2, 0};
  // Along axis 1 of [[1,2,3],[4,5,6]], each row contributes columns 2 then 0, giving 3,1 and then
  // 6,4 in row order.
  ASSERT_TRUE(tensor->Gather(indices, 1, output.get()).ok());
  EXPECT_THAT(Contents<int32_t>(*output), ElementsAre(3, 1, 6, 4));
  // Axis -1 counts from the end and means axis 1 for rank 2.
  ASSERT_TRUE(tensor->Gather(std::vector<int>{1, 1}, -1, output.get()).ok());
  EXPECT_THAT(Contents<int32_t>(*output), ElementsAre(2, 2, 5, 5));
  std::unique_ptr<Tensor> rows = MustAllocate(DataType::kInt32, {3});
  ASSERT_TRUE(tensor->Gather(std::vector<int>{1}, 0, rows.get()).ok());
  EXPECT_THAT(Contents<int32_t>(*rows), ElementsAre(4, 5, 6));

  EXPECT_THAT(tensor->Gather(indices, 2, output.get()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Axis 2 invalid; must be between 0 and [2,3]"));
  // -3 plus rank 2 is -1, and the message reports the axis after that adjustment.
  EXPECT_THAT(tensor->Gather(indices, -3, output.get()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Axis -1 invalid; must be between 0 and [2,3]"));
  std::unique_ptr<Tensor> small = MustAllocate(DataType::kInt32, {3});
  // Two indices over two rows need four elements, and this output holds only three.
  EXPECT_THAT(tensor->Gather(indices, 1, small.get()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Provided output tensor is not large enough to contain the gathered data"));
  // An empty list, 3 (one past the last column) and -1 each give the same message.
  for (const std::vector<int>& bad : std::vector<std::vector<int>>{{}, {3}, {0, -1}}) {
    EXPECT_THAT(tensor->Gather(bad, 1, output.get()),
                StatusIs(absl::StatusCode::kInvalidArgument, "Input indices are invalid"));
  }
  // A buffer shorter than its shape is refused rather than read past.
  absl::StatusOr<std::shared_ptr<Buffer>> short_view = Buffer::Subspan(tensor->buffer(), 0, 16);
  ASSERT_TRUE(short_view.ok());
  std::unique_ptr<Tensor> truncated = Tensor::Wrap(tensor->attr(), *short_view);
  EXPECT_THAT(truncated->Gather(std::vector<int>{2}, 1, output.get()),
              StatusIs(absl::StatusCode::kInvalidArgument, "Input indices are invalid"));
}

TEST(TensorTest, ReadStringAndSummaries) {
  std::unique_ptr<Tensor> tensor =
      TensorOf<uint8_t>(DataType::kUint8, {2, 2}, {12, 7, 10, 14}, QuantizationParams(10, 0.5));
  std::string text;
  ASSERT_TRUE(tensor->ReadString(&text).ok());
  // ReadString returns the raw element bytes, so the four uint8 values appear as characters 12, 7,
  // 10 and 14.
  EXPECT_EQ(text, std::string("\x0c\x07\x0a\x0e", 4));
  EXPECT_EQ(tensor->SummarizeValue(32), "[12 7][10 14]");
  // Dequantized with zero point 10 and scale 0.5, 12 -> 1, 7 -> -1.5 and 10 -> 0; the limit of
  // three elements then cuts the rest to "...".
  EXPECT_EQ(tensor->SummarizeDequantizedValue(3), "[1 -1.5][0...]");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
