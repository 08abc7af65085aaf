/*
 * Checks the conversion rules case by case with hand-traced values: quantisation rounding and
 * saturation, truncating dequantisation, requantisation, plain casts, error messages, the
 * whole-buffer copy and mapping paths, and the text summaries. Most cases go through the Convert
 * helper, which wraps typed vectors as byte spans and calls ConvertBufferData, so the library's
 * own DataType dispatch is exercised. The attributes carry empty shapes because conversion counts
 * come from span lengths. A death test calls a quantisation kernel directly to show that its own
 * length check is fatal.
 */
#include "quillmere/device/inference/tensor_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/quantization_util.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Views a vector's storage as bytes; the span borrows the vector, which must outlive it.
template <typename T>
absl::Span<const uint8_t> Bytes(const std::vector<T>& values) {
  return absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(values.data()),
                                   values.size() * sizeof(T));
}

template <typename T>
absl::Span<uint8_t> MutableBytes(std::vector<T>& values) {
  return absl::Span<uint8_t>(reinterpret_cast<uint8_t*>(values.data()), values.size() * sizeof(T));
}

// Bool elements are held as bytes (std::vector<bool> has no data()).
template <typename T>
using Storage = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

// Converts `in` from `from` to `to` through the byte-level entry point.
template <typename A, typename B>
std::vector<Storage<B>> Convert(const TensorAttr& from, const std::vector<Storage<A>>& in,
                                const TensorAttr& to) {
  // The output has as many elements as the input, so the element-count check passes. A failed
  // conversion is recorded as a test failure, and the zero-filled output is still returned.
  std::vector<Storage<B>> out(in.size());
  EXPECT_TRUE(ConvertBufferData(from, Bytes(in), to, MutableBytes(out)).ok());
  return out;
}

// An empty Shape is enough, since only the type and quantisation drive conversion.
TensorAttr Attr(DataType type, QuantizationParams q = QuantizationParams()) {
  return TensorAttr(type, Shape(), q);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// With zero point 0 and scale 1 the quantised value is the rounded input: 2.5 rounds away from
// zero to 3, -0.6 rounds to -1 and clamps to 0, 300 clamps to 255, NaN gives 0 and infinity gives
// 255.
TEST(TensorUtilTest, QuantizeRoundsHalvesAwayFromZeroAndSaturates) {
  const QuantizationParams unit(0, 1.0);
  EXPECT_THAT((Convert<float, uint8_t>(Attr(DataType::kFloat32),
                                       {0.5f, 1.5f, 2.5f, -0.4f, -0.6f, 300.0f, kNaN, kInf},
                                       Attr(DataType::kUint8, unit))),
              ElementsAre(1, 2, 3, 0, 0, 255, 0, 255));
  EXPECT_THAT((Convert<float, int16_t>(Attr(DataType::kFloat32), {-2.5f, 40000.0f, -40000.0f},
                                       Attr(DataType::kInt16, unit))),
              ElementsAre(-3, 32767, -32768));
  EXPECT_THAT((Convert<float, int32_t>(Attr(DataType::kFloat32), {3.0e9f, -3.0e9f, kNaN},
                                       Attr(DataType::kInt32, unit))),
              ElementsAre(2147483647, -2147483647 - 1, 0));
  // A quantised float destination is neither rounded nor clamped.
  EXPECT_THAT((Convert<float, float>(Attr(DataType::kFloat32), {2.0f},
                                     Attr(DataType::kFloat32, QuantizationParams(1, 0.5)))),
              ElementsAre(5.0f));
  // Bool is "not zero" with no rounding.
  EXPECT_THAT((Convert<float, bool>(Attr(DataType::kFloat32), {0.0f, 0.3f},
                                    Attr(DataType::kBool, unit))),
              ElementsAre(false, true));
}

// Zero point 10 and scale 0.5 map 12 to (12 - 10) * 0.5 = 1, 7 to -1.5 and 11 to 0.5. The int32
// target truncates these to 1, -1, 0 and 0, while the bool target treats 0.5 as true.
TEST(TensorUtilTest, DequantizeTruncatesTowardZero) {
  const TensorAttr from = Attr(DataType::kUint8, QuantizationParams(10, 0.5));
  const std::vector<uint8_t> in = {12, 7, 10, 11};
  EXPECT_THAT((Convert<uint8_t, float>(from, in, Attr(DataType::kFloat32))),
              ElementsAre(1.0f, -1.5f, 0.0f, 0.5f));
  EXPECT_THAT((Convert<uint8_t, int32_t>(from, in, Attr(DataType::kInt32))),
              ElementsAre(1, -1, 0, 0));
  EXPECT_THAT((Convert<uint8_t, bool>(from, in, Attr(DataType::kBool))),
              ElementsAre(true, true, false, true));
}

TEST(TensorUtilTest, Requantize) {
  const TensorAttr from = Attr(DataType::kUint8, QuantizationParams(10, 0.5));
  // The value 12 is 1.0 in real terms, which becomes 4 at scale 0.25. Into uint8 at scale 2, 12
  // gives 0.5, which rounds half away from zero to 1, and 11 gives 0.25, which rounds to 0.
  EXPECT_THAT((Convert<uint8_t, int16_t>(from, {12},
                                         Attr(DataType::kInt16, QuantizationParams(0, 0.25)))),
              ElementsAre(4));
  EXPECT_THAT((Convert<uint8_t, uint8_t>(from, {12, 11},
                                         Attr(DataType::kUint8, QuantizationParams(0, 2.0)))),
              ElementsAre(1, 0));
  // Requantisation between equal quantisations still runs the kernel (and saturates).
  const TensorAttr i32 = Attr(DataType::kInt32, QuantizationParams(5, 1.0));
  // 300 with zero point 5 is 295, which requantises back to 300 under the same parameters and then
  // saturates to the uint8 maximum.
  EXPECT_THAT((Convert<int32_t, uint8_t>(i32, {300},
                                         Attr(DataType::kUint8, QuantizationParams(5, 1.0)))),
              ElementsAre(255));
}

TEST(TensorUtilTest, PlainConversions) {
  // Float to int16 truncates toward zero, so -1.7 becomes -1 and 2.9 becomes 2.
  EXPECT_THAT((Convert<float, int16_t>(Attr(DataType::kFloat32), {-1.7f, 2.9f},
                                       Attr(DataType::kInt16))),
              ElementsAre(-1, 2));
  // Narrowing keeps the low bits: 300 is 256 + 44, giving 44, and -1 becomes 255; on the next
  // line, 65537 is 65536 + 1, giving int16 1.
  EXPECT_THAT((Convert<int32_t, uint8_t>(Attr(DataType::kInt32), {300, -1}, Attr(DataType::kUint8))),
              ElementsAre(44, 255));
  EXPECT_THAT((Convert<int32_t, int16_t>(Attr(DataType::kInt32), {65537}, Attr(DataType::kInt16))),
              ElementsAre(1));
  // Widening sign-extends int16 -5 here and zero-extends uint8 200 below.
  EXPECT_THAT((Convert<int16_t, int32_t>(Attr(DataType::kInt16), {-5}, Attr(DataType::kInt32))),
              ElementsAre(-5));
  EXPECT_THAT((Convert<uint8_t, int16_t>(Attr(DataType::kUint8), {200}, Attr(DataType::kInt16))),
              ElementsAre(200));
  // Both zeros give false, and NaN gives true because NaN != 0.
  EXPECT_THAT((Convert<float, bool>(Attr(DataType::kFloat32), {0.0f, -0.0f, kNaN, 0.1f},
                                    Attr(DataType::kBool))),
              ElementsAre(false, false, true, true));
  EXPECT_THAT((Convert<bool, float>(Attr(DataType::kBool), {true, false}, Attr(DataType::kFloat32))),
              ElementsAre(1.0f, 0.0f));
  // 16777217 is 2^24 + 1, which float cannot hold; the nearest float is 16777216.
  EXPECT_THAT((Convert<int32_t, float>(Attr(DataType::kInt32), {16777217}, Attr(DataType::kFloat32))),
              ElementsAre(16777216.0f));
}

// Bool input bytes are read as not-zero, so 7 gives int32 1 rather than 7.
TEST(TensorUtilTest, BoolBytesOtherThanOneReadAsTrue) {
  const std::vector<uint8_t> in = {0, 1, 7};
  std::vector<int32_t> out(3);
  ASSERT_TRUE(ConvertBufferData(Attr(DataType::kBool), Bytes(in), Attr(DataType::kInt32),
                                MutableBytes(out))
                  .ok());
  EXPECT_THAT(out, ElementsAre(0, 1, 1));
}

TEST(TensorUtilTest, Errors) {
  const std::vector<int32_t> in = {1, 2, 3};
  std::vector<int16_t> out(4);
  // Both types are valid here, so the element-count check in ConvertType reports the source count
  // and then the target count.
  EXPECT_THAT(ConvertBufferData(Attr(DataType::kInt32), Bytes(in), Attr(DataType::kInt16),
                                MutableBytes(out)),
              StatusIs(absl::StatusCode::kInvalidArgument, "Src/dst element count mismatch: 3 != 4"));
  // The expected text shows these DataType values as "invalid" through DebugStringShort; an
  // invalid type on either side fails.
  EXPECT_THAT(ConvertBufferData(Attr(static_cast<DataType>(5)), Bytes(in), Attr(DataType::kInt16),
                                MutableBytes(out)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported conversion: invalid [] => int16 []"));
  EXPECT_THAT(ConvertBufferData(Attr(DataType::kInt16), Bytes(in), Attr(static_cast<DataType>(2)),
                                MutableBytes(out)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported conversion: int16 [] => invalid []"));
}

TEST(TensorUtilTest, ConvertBufferCopiesBytesForEqualQuantisation) {
  const QuantizationParams q(3, 0.5);
  const std::vector<int32_t> values = {std::numeric_limits<int32_t>::max(), -7};
  // The source gets kMapping so that the second, converting call can map both buffers.
  std::shared_ptr<Buffer> source = Buffer::AllocateCopy(
      BufferUsage::kTransfer | BufferUsage::kMapping, values.data(), values.size() * 4);
  std::shared_ptr<Buffer> target =
      Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer | BufferUsage::kMapping, 8);
  // The same type with equal quantisation takes ConvertBuffer's byte copy, so INT32_MAX survives
  // exactly.
  ASSERT_TRUE(ConvertBuffer(Attr(DataType::kInt32, q), source.get(), Attr(DataType::kInt32, q),
                            target.get())
                  .ok());
  std::vector<int32_t> out(2);
  ASSERT_TRUE(target->ReadData(0, out.data(), 8).ok());
  EXPECT_THAT(out, ElementsAreArray(values));

  // Different quantisation converts through the mapped bytes; the result passes through single
  // precision (0.5 * (2^31 - 4) rounds to 2^30).
  ASSERT_TRUE(ConvertBuffer(Attr(DataType::kInt32, q), source.get(),
                            Attr(DataType::kInt32, QuantizationParams(0, 1.0)), target.get())
                  .ok());
  ASSERT_TRUE(target->ReadData(0, out.data(), 8).ok());
  // -7 with zero point 3 and scale 0.5 is -5.0, which is -5 at zero point 0 and scale 1.
  EXPECT_THAT(out, ElementsAre(1 << 30, -5));
}

TEST(TensorUtilTest, ConvertBufferPassesMappingFailures) {
  const std::vector<float> values = {1.0f};
  // Without kMapping the source cannot be mapped.
  std::shared_ptr<Buffer> source = Buffer::AllocateCopy(BufferUsage::kTransfer, values.data(), 4);
  std::shared_ptr<Buffer> target =
      Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer | BufferUsage::kMapping, 4);
  // The types differ, so the mapping path runs, and the PERMISSION_DENIED status from MapMemory is
  // passed through unchanged.
  EXPECT_THAT(ConvertBuffer(Attr(DataType::kFloat32), source.get(), Attr(DataType::kInt32),
                            target.get()),
              StatusIs(absl::StatusCode::kPermissionDenied, testing::HasSubstr("kMapping")));
}

TEST(TensorUtilTest, Summaries) {
  const std::vector<int32_t> six = {1, 2, 3, 4, 5, 6};
  struct Case {
    Shape shape;
    uint64_t budget;
    const char* want;
  };
  // Each case renders the same six int32 values. Budget 0 shows no elements, so both rows become
  // "[...]", and a scalar shape prints one value. Shape {5, 3} prints two full rows, then stops
  // with "..." at row 2, whose start of 6 is past the data.
  for (const Case& c : std::vector<Case>{
           {Shape({6}), 32, "1 2 3 4 5 6"},
           {Shape({2, 3}), 32, "[1 2 3][4 5 6]"},
           {Shape({2, 3}), 4, "[1 2 3][4...]"},
           {Shape({2, 3}), 0, "[...][...]"},
           {Shape({3, 2}), 32, "[1 2][3 4][5 6]"},
           {Shape({2, 1, 3}), 32, "[[1 2 3]][[4 5 6]]"},
           {Shape(), 32, "1"},
           // Rows past the end of the data stop the summary.
           {Shape({5, 3}), 32, "[1 2 3][4 5 6]..."},
       }) {
    EXPECT_EQ(SummarizeSpan(DataType::kInt32, c.shape, Bytes(six), c.budget), c.want)
        << c.shape.DebugString() << " budget " << c.budget;
  }
  // Floats use %.6g: 1/3 prints as 0.333333 and 1e10 as 1e+10.
  const std::vector<float> floats = {0.5f, 1.0f / 3.0f, 1e10f};
  EXPECT_EQ(SummarizeSpan(DataType::kFloat32, Shape({3}), Bytes(floats), 32), "0.5 0.333333 1e+10");
  const std::vector<uint8_t> flags = {1, 0};
  EXPECT_EQ(SummarizeSpan(DataType::kBool, Shape({2}), Bytes(flags), 32), "1 0");
  // A DataType outside the five yields the placeholder text rather than an error.
  EXPECT_EQ(SummarizeSpan(static_cast<DataType>(2), Shape({2}), Bytes(flags), 32),
            "[not yet implemented]");
  // A huge shape over little data prints only what is there.
  EXPECT_EQ(SummarizeSpan(DataType::kUint8, Shape({1 << 30, 2}), Bytes(flags), 1 << 20),
            "[1 0]...");
}

TEST(TensorUtilTest, BufferSummaries) {
  const std::vector<uint8_t> values = {12, 7, 10, 14};
  std::shared_ptr<Buffer> buffer = Buffer::AllocateCopy(
      BufferUsage::kTransfer | BufferUsage::kMapping, values.data(), values.size());
  // Zero point 10 and scale 0.5 turn 12, 7, 10 and 14 into 1, -1.5, 0 and 2.
  const TensorAttr attr(DataType::kUint8, Shape({2, 2}), QuantizationParams(10, 0.5));
  EXPECT_EQ(SummarizeBuffer(DataType::kUint8, attr.shape, buffer.get(), 32), "[12 7][10 14]");
  EXPECT_EQ(SummarizeDequantizedBuffer(attr, buffer.get(), 32), "[1 -1.5][0 2]");
  const TensorAttr plain(DataType::kUint8, Shape({4}));
  // Scale 0 makes SummarizeDequantizedBuffer fall back to the raw summary, and budget 2 cuts the
  // four-element row after 12 and 7.
  EXPECT_EQ(SummarizeDequantizedBuffer(plain, buffer.get(), 2), "12 7...");
  // A buffer that does not hold the shape's elements cannot be dequantised.
  const TensorAttr larger(DataType::kUint8, Shape({5}), QuantizationParams(10, 0.5));
  // Shape {5} asks for five floats from a four-byte buffer, so the element-count check fails.
  EXPECT_EQ(SummarizeDequantizedBuffer(larger, buffer.get(), 32), "(unable to dequantize)");
  std::shared_ptr<Buffer> unmappable =
      Buffer::AllocateCopy(BufferUsage::kTransfer, values.data(), values.size());
  // Without kMapping the buffer cannot be mapped, and the summary reports this as text.
  EXPECT_EQ(SummarizeBuffer(DataType::kUint8, Shape({4}), unmappable.get(), 32),
            "(mapping failed)");
}

TEST(TensorUtilDeathTest, KernelsRequireEqualLengths) {
  const std::vector<float> in = {1.0f, 2.0f};
  std::vector<int32_t> out(3);
  // The kernel is called directly because ConvertType would reject the mismatch with a status
  // first; the kernel itself aborts with the CHECK message matched below.
  auto quantize = [&] {
    QuantizeBuffer<float, int32_t>(in, QuantizationParams(0, 1.0), absl::MakeSpan(out));
  };
  EXPECT_DEATH(quantize(), "src_data.size\\(\\) == dst_data.size\\(\\)");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
