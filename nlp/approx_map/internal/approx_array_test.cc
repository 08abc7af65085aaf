/*
 * Checks that ApproxArray::LoadApproxArray turns records built by the test writer back into
 * arrays. Records are loaded in place through a MemReader, or copied through a reader that refuses
 * in-place use. The tests cover record sizes for both padding factors, values at many widths and
 * across cell boundaries, cell alignment and misaligned images. They also check the refusals, with
 * their warnings, for bad layouts and for every truncation, plus bit arrays and stopping on an
 * unknown type code. One test runs a load in a child process where memory cannot be locked.
 */
#include "nlp/approx_map/internal/approx_array.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing_approx_map::AlignedImage;
using ::testing_approx_map::ArraySpec;
using ::testing_approx_map::ImageWriter;
using ::testing_approx_map::PackedArray;
using ::testing_approx_map::WriteArray;

// A reader over the same bytes that refuses in-place use, so arrays copy their cells.
class CopyingReader : public approx_map::MemReader {
 public:
  using MemReader::MemReader;
  // Answering false here is what makes the loader copy its cells, which the copied array's
  // in_place() being false confirms.
  bool SupportUseDataInPlace() const override { return false; }
};

// Serializes one array record with padding factor `p`; p = 8 inserts padding that p = 1 leaves
// out.
std::string ArrayImage(const ArraySpec& spec, int p) {
  ImageWriter out(p);
  WriteArray(spec, &out);
  return out.bytes();
}

std::vector<uint64_t> RandomValues(int width, size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> values(n);
  // Width 64 is taken apart because shifting a uint64 by 64 is undefined; for width 7 the mask is
  // 127, so every value fits its field.
  for (auto& v : values) v = width == 64 ? random() : random() & ((uint64_t{1} << width) - 1);
  return values;
}

// With p = 1 the record is 4 + 28 + 8 + 20 = 60 bytes; with p = 8 it is 72.
TEST(ApproxArrayTest, RecordPaddingFollowsTheFactor) {
  const ArraySpec spec = PackedArray(1, 8, {1, 2, 3});  // one cell
  // p = 8: 4 bytes after the type code, 4 after the 28-byte header, 4 after cells and trailer.
  EXPECT_EQ(ArrayImage(spec, 8).size(), 8u + 32 + 8 + 20 + 4);
  EXPECT_EQ(ArrayImage(spec, 1).size(), 4u + 28 + 8 + 20);
  for (int p : {1, 8}) {
    const AlignedImage image(ArrayImage(spec, p));
    approx_map::MemReader reader(image.data(), image.size());
    std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, p));
    ASSERT_NE(array, nullptr) << p;
    // The reader must end exactly at the record's end, trailing padding included, or the next
    // record would be read from the wrong place.
    EXPECT_EQ(reader.GetNumAvailableBytes(), 0u) << p;
    EXPECT_TRUE(array->in_place());
    EXPECT_EQ(array->Get(2), 3u);
  }
}

TEST(ApproxArrayTest, ValuesAcrossCellsInPlaceAndCopied) {
  // Widths 1 and 64 are the extremes, 56 and 57 sit on either side of the type 2 limit, and odd
  // widths such as 7, 20 and 33 make values straddle cells.
  for (int width : {1, 7, 20, 33, 56, 57, 64}) {
    // 301 values span several cells at every width; the width doubles as the seed, so each width
    // gets its own values.
    const std::vector<uint64_t> values = RandomValues(width, 301, width);
    for (uint32_t type : {1u, 2u}) {
      // Type 2 refuses widths above 56 when loading, as FastArrayRefusesWideValues checks, so
      // those combinations are skipped.
      if (type == 2 && width > 56) continue;
      const ArraySpec spec = PackedArray(type, width, values);
      const AlignedImage image(ArrayImage(spec, 8));
      approx_map::MemReader in_place(image.data(), image.size());
      CopyingReader copying(image.data(), image.size());
      std::unique_ptr<ApproxArray> a(ApproxArray::LoadApproxArray(&in_place, 8));
      std::unique_ptr<ApproxArray> b(ApproxArray::LoadApproxArray(&copying, 8));
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(a->in_place());
      EXPECT_FALSE(b->in_place());
      // The copying path has to consume the same bytes as the in-place one.
      EXPECT_EQ(copying.GetNumAvailableBytes(), 0u);
      for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(a->Get(i), values[i]) << "width " << width << " at " << i;
        ASSERT_EQ(b->Get(i), values[i]) << "width " << width << " at " << i;
        if (type == 2) {
          ASSERT_EQ(static_cast<FastApproxVarWidthArray*>(a.get())->ReadFast(i), values[i]);
          ASSERT_EQ(static_cast<FastApproxVarWidthArray*>(b.get())->ReadFast(i), values[i]);
        }
      }
    }
  }
}

TEST(ApproxArrayTest, ValueSpanningTwoCellsJoinsTheirBits) {
  // Width 20 at address 3 starts at bit 60: the top 4 bits of cell 0 and the low 16 of cell 1.
  ArraySpec spec = PackedArray(1, 20, {0, 0, 0, 0, 0});
  spec.data[0] = uint64_t{0xA} << 60;
  // The low 16 bits of this cell are 0x234F and become the value's top bits: (0x234F << 4) | 0xA =
  // 0x234FA; the 1 at bit 16 belongs to the next value.
  spec.data[1] = 0x1234F;
  const AlignedImage image(ArrayImage(spec, 1));
  approx_map::MemReader reader(image.data(), image.size());
  std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 1));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Get(3), 0x234FAu);
}

// With p = 1 no padding keeps cells aligned, so the loader itself has to place in-place cells on
// an 8-byte boundary.
TEST(ApproxArrayTest, OnePaddingAlignsInPlaceCellsToEightBytes) {
  const std::vector<uint64_t> values = {5, 6, 7, 8, 9};
  const ArraySpec spec = PackedArray(1, 16, values);
  // The record starts 4 bytes into an aligned block: the writer sees offset 4 and adds a gap.
  ImageWriter out(1);
  out.PutU32(0);
  WriteArray(spec, &out);
  const AlignedImage image(out.bytes());
  // Starting the reader 4 bytes in makes the record sit at the same offset the writer saw, so the
  // gap it wrote is where the loader expects it.
  approx_map::MemReader reader(image.data() + 4, image.size() - 4);
  std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 1));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array->data()) % 8, 0u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(array->Get(i), values[i]);
  EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
}

// The image is placed off its natural alignment, and every value must still read back correctly.
TEST(ApproxArrayTest, MisalignedImageIsReadInPlace) {
  const std::vector<uint64_t> values = RandomValues(13, 50, 3);
  const ArraySpec spec = PackedArray(2, 13, values);
  const AlignedImage image(ArrayImage(spec, 8), 3);
  approx_map::MemReader reader(image.data(), image.size());
  std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 8));
  ASSERT_NE(array, nullptr);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(array->Get(i), values[i]);
}

// Width 57 is too wide only for type 2; types 1 and 3 still load.
TEST(ApproxArrayTest, FastArrayRefusesWideValues) {
  for (uint32_t type : {1u, 2u, 3u}) {
    const ArraySpec spec = PackedArray(type, 57, {1, 2});
    const AlignedImage image(ArrayImage(spec, 8));
    approx_map::MemReader reader(image.data(), image.size());
    testing_util::ScopedLogCollector log;
    std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 8));
    EXPECT_EQ(array != nullptr, type != 2) << type;
    if (type == 2) {
      EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
                  Contains("Addresses are too large to read via ReadFast."));
    }
  }
}

// Each case changes one field of a valid record and expects a null array plus a warning containing
// its text.
TEST(ApproxArrayTest, RefusesRecordsThatWouldReadOutsideTheCells) {
  struct Case {
    const char* name;
    void (*change)(ArraySpec*);
    const char* message;
  };
  const Case cases[] = {
      {"type 4", [](ArraySpec* s) { s->type = 4; }, "Unrecognized array type: 4"},
      {"cell width", [](ArraySpec* s) { s->cell_width = 32; }, "Invalid ApproxArray layout"},
      {"log cell width", [](ArraySpec* s) { s->log_cell_width = 7; }, "Invalid ApproxArray layout"},
      {"width 0", [](ArraySpec* s) { s->width = 0; }, "Invalid ApproxArray layout"},
      {"width 65", [](ArraySpec* s) { s->width = 65; }, "Invalid ApproxArray layout"},
      {"too many values", [](ArraySpec* s) { s->addresses = 9; }, "exceeds its 1 cells"},
      {"huge cell count",
       [](ArraySpec* s) { s->cells = uint64_t{1} << 61; }, "bytes left"},
      {"huge value count",
       [](ArraySpec* s) { s->addresses = ~uint64_t{0}; }, "exceeds its"},
  };
  for (const Case& c : cases) {
    // Eight 8-bit values fill exactly one 64-bit cell, so an address count of 9 needs a ninth
    // value the cell cannot hold.
    ArraySpec spec = PackedArray(1, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    c.change(&spec);
    ImageWriter out(8);
    WriteArray(spec, &out);
    // A huge cell count writes no cells; the trailer still follows.
    const AlignedImage image(out.bytes().substr(0, std::min<size_t>(out.bytes().size(), 4096)));
    approx_map::MemReader reader(image.data(), image.size());
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(ApproxArray::LoadApproxArray(&reader, 8), nullptr) << c.name;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(HasSubstr(c.message)))
        << c.name;
  }
}

// Every proper prefix, including the empty one, has to be refused rather than read past its end.
TEST(ApproxArrayTest, EveryTruncationFailsCleanly) {
  const ArraySpec spec = PackedArray(2, 20, RandomValues(20, 40, 9));
  for (int p : {1, 8}) {
    const std::string bytes = ArrayImage(spec, p);
    for (size_t n = 0; n < bytes.size(); ++n) {
      const AlignedImage image(bytes.substr(0, n));
      approx_map::MemReader reader(image.data(), image.size());
      testing_util::ScopedLogCollector log;
      EXPECT_EQ(ApproxArray::LoadApproxArray(&reader, p), nullptr) << n;
    }
  }
  const ArraySpec short_spec = PackedArray(1, 8, {1});
  const std::string bytes = ArrayImage(short_spec, 8);
  // Four bytes hold the type code but not the 4 bytes of padding that p = 8 requires after it, so
  // the load fails on the padding step.
  const AlignedImage image(bytes.substr(0, 4));
  approx_map::MemReader reader(image.data(), image.size());
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(ApproxArray::LoadApproxArray(&reader, 8), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("reader->Advance(padding_factor - modulo_bytes)"));
}

// Init(130) rounds up to 3 cells of 64 bits; a fresh array has no bits set, so Rho is 0.
TEST(ApproxArrayTest, BitArray) {
  ApproxBitArray bits;
  bits.Init(130);
  EXPECT_EQ(bits.cells(), 3u);
  EXPECT_EQ(bits.Rho(), 0.0f);
  EXPECT_FALSE(bits.GetBit(129));

  const std::vector<uint64_t> values = {1, 0, 1, 1, 0, 0, 0, 0};
  const AlignedImage image(ArrayImage(PackedArray(3, 1, values), 8));
  approx_map::MemReader reader(image.data(), image.size());
  std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 8));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->GetType(), ApproxArray::kApproxBitArrayCode);
  // Three of the eight bits are set, so Rho is 3/8.
  EXPECT_EQ(static_cast<ApproxBitArray*>(array.get())->Rho(), 3.0f / 8);
  EXPECT_TRUE(array->GetBit(3));
  EXPECT_FALSE(array->GetBit(4));
}

// An unknown type code stops the process, and Rho on an array that was never initialized fails a
// check that names data_.
TEST(ApproxArrayDeathTest, UnknownTypeFromCodeStops) {
  EXPECT_DEATH(ApproxArray::GetApproxArray(9), "Unrecognized array type: 9");
  ApproxBitArray empty;
  EXPECT_DEATH(empty.Rho(), "data_");
}

// Drops the right to lock memory beyond the limit, which a root test process has.
void DropIpcLock() {
  // The capability sets come in two 32-bit words; CAP_IPC_LOCK / 32 picks the word and
  // CAP_IPC_LOCK % 32 the bit.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
  // Failures are ignored; without the capability the zero limit below is enough on its own.
  syscall(SYS_capset, &header, data);
}

// In a child process: loads an array while locking memory is not allowed.
bool LoadsWithoutLocking(const AlignedImage& image, uint64_t last) {
  // The capability goes first because a process holding it can lock memory past RLIMIT_MEMLOCK,
  // which would let the lock succeed.
  DropIpcLock();
  const rlimit none = {0, 0};
  setrlimit(RLIMIT_MEMLOCK, &none);
  // The flag makes the loader try to lock the cells, so the lock attempt actually happens.
  absl::SetFlag(&FLAGS_approx_map_mlock_varwidtharray, true);
  testing_util::ScopedLogCollector log;
  approx_map::MemReader reader(image.data(), image.size());
  std::unique_ptr<ApproxArray> array(ApproxArray::LoadApproxArray(&reader, 8));
  bool logged = false;
  for (const auto& text : log.texts(absl::LogSeverity::kError)) {
    // rfind at position 0 succeeds only when the message starts with this prefix.
    logged |= text.rfind("Unable to mlock filter data: ", 0) == 0;
  }
  // The load has to fail to lock, log that failure and still return a working array, shown by its
  // last value.
  return array != nullptr && array->Get(4095) == last && logged;
}

TEST(ApproxArrayDeathTest, FailedLockIsLoggedAndTheArrayAnswers) {
  // 4096 values of 32 bits fill 2048 cells, 16384 bytes, well over the zero lock limit.
  const std::vector<uint64_t> values = RandomValues(32, 4096, 5);
  const AlignedImage image(ArrayImage(PackedArray(1, 32, values), 8));
  // Locking limits change only in a child process.
  EXPECT_EXIT(_exit(LoadsWithoutLocking(image, values[4095]) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nlp
