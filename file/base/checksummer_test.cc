/*
 * Tests ChecksumState on strings (split independence, history, truncation, Equals messages) and
 * then through files. Paths under "/ck/" go to a fake driver that Disk() empties for each test,
 * and the sparse checksum is checked against memfiles by rebuilding what it should feed. Small
 * subclasses stand in for a file of unknown size, a bandwidth limit that records each call and a
 * driver whose close fails.
 */
#include "file/base/checksummer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "file/bandwidthlimit/bandwidthlimit.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/string_hash.h"
#include "testing/fake_file_system.h"
#include "util/sig/sha1.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Used both as the block size and as the read chunk size, which share the value 1 MiB.
constexpr int64_t kMiB = ChecksumState::kBlockSize;

// Deterministic, varied bytes.
std::string Bytes(size_t n, uint32_t seed = 1) {
  // Each byte is bits 16 to 23 of the next linear-congruential step, so equal seeds give equal
  // strings and different seeds differ.
  std::string bytes(n, '\0');
  uint32_t x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

ChecksumState StateOf(const std::string& bytes) {
  ChecksumState state;
  state.Add(bytes.data(), bytes.size());
  return state;
}

std::vector<uint64_t> HistoryOf(const ChecksumState& state) {
  std::vector<uint64_t> history;
  for (int i = 0; i < state.HistoryLength(); ++i) history.push_back(state.History(i));
  return history;
}

TEST(ChecksumStateTest, EmptyState) {
  ChecksumState state;
  EXPECT_EQ(state.Checksum(), 0u);
  EXPECT_EQ(state.HistoryLength(), 1);
  EXPECT_EQ(state.History(0), 0u);
}

TEST(ChecksumStateTest, SplittingDoesNotMatter) {
  const std::string bytes = Bytes(kMiB + 300);
  const ChecksumState whole = StateOf(bytes);
  ChecksumState one_by_one;
  for (char c : bytes) one_by_one.Add(&c, 1);
  ChecksumState uneven;
  // The step lengths run 1, 4, 13, 40, 121, 364, 93, 280, … up to 1000, so pieces cross unit and
  // mebibyte boundaries at varied offsets.
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 1000 + 1) {
    uneven.Add(bytes.data() + at, std::min(step, bytes.size() - at));
  }
  EXPECT_EQ(one_by_one.Checksum(), whole.Checksum());
  EXPECT_EQ(uneven.Checksum(), whole.Checksum());
  EXPECT_EQ(HistoryOf(one_by_one), HistoryOf(whole));
  EXPECT_EQ(HistoryOf(uneven), HistoryOf(whole));
  // A different seed must change the checksum, so the checks above cannot pass with a constant.
  EXPECT_NE(whole.Checksum(), StateOf(Bytes(kMiB + 300, 2)).Checksum());
}

TEST(ChecksumStateTest, HistoryAtEveryMebibyte) {
  const std::string bytes = Bytes(kMiB + 1);
  ChecksumState state;
  // Exactly 1 MiB leaves no tail, so the new history entry equals the checksum.
  state.Add(bytes.data(), kMiB);
  EXPECT_EQ(state.HistoryLength(), 2);
  EXPECT_EQ(state.History(1), state.Checksum());
  state.Add(bytes.data() + kMiB, 1);
  // One byte past the boundary is hashed with History(1) as the seed, which pins the tail rule.
  EXPECT_EQ(state.Checksum(),
            NUVIOx_Hash64StringWithSeed(bytes.data() + kMiB, 1, state.History(1)));

  int64_t start = -1, end = -1;
  EXPECT_TRUE(state.HistoryIndexToPositionRange(1, &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, kMiB);
  EXPECT_TRUE(state.HistoryIndexToPositionRange(0, &start, &end));
  EXPECT_EQ(end, 0);
  // Index 2 is out of range for a length of 2, yet the range [1 MiB, 2 MiB) is still written.
  EXPECT_FALSE(state.HistoryIndexToPositionRange(2, &start, &end));
  EXPECT_EQ(start, kMiB);
  EXPECT_EQ(end, 2 * kMiB);
}

TEST(ChecksumStateTest, TruncateAndContinue) {
  const std::string bytes = Bytes(3 * kMiB);
  const ChecksumState full = StateOf(bytes);
  ChecksumState state = full;
  // Truncating 3 MiB to 1 MiB keeps 2 entries, and with no tail the checksum is History(1).
  state.TruncateToPosition(kMiB);
  EXPECT_EQ(state.HistoryLength(), 2);
  EXPECT_EQ(state.Checksum(), state.History(1));
  state.Add(bytes.data() + kMiB, 2 * kMiB);
  std::string diff = "old";
  // Adding the last 2 MiB again must rebuild the full state; the "old" text shows that Equals
  // clears `diff`.
  EXPECT_TRUE(state.Equals(&full, &diff)) << diff;
  EXPECT_EQ(diff, "");
  EXPECT_EQ(HistoryOf(state), HistoryOf(full));
}

TEST(ChecksumStateDeathTest, TruncateNeedsAReachedBoundary) {
  ChecksumState state = StateOf(Bytes(100));
  // 5 is not a multiple of 1 MiB, and 1 MiB lies beyond the 100 bytes added; the death messages
  // are the CHECK texts.
  EXPECT_DEATH(state.TruncateToPosition(5), "offset_in_block == 0");
  EXPECT_DEATH(state.TruncateToPosition(kMiB), "position <= len_ \\+ nbuf_");
}

TEST(ChecksumStateTest, EqualsSaysWhereStatesDiffer) {
  const std::string bytes = Bytes(3 * kMiB);
  const ChecksumState three = StateOf(bytes);
  const ChecksumState two = StateOf(bytes.substr(0, 2 * kMiB));
  std::string diff;
  EXPECT_FALSE(two.Equals(&three, &diff));
  // The shorter history and the different checksum are both reported, joined by one space.
  EXPECT_THAT(diff, StartsWith("stored history is too small expected: "));
  EXPECT_FALSE(three.Equals(&two, &diff));
  EXPECT_THAT(diff, StartsWith("stored history is too big"));

  std::string changed = bytes;
  // Byte 1 MiB + 10 first changes history entry 2, the value after 2 MiB, which is printed as
  // "@2-3MB".
  changed[kMiB + 10] ^= 1;  // in the second mebibyte
  const ChecksumState other = StateOf(changed);
  EXPECT_FALSE(other.Equals(&three, &diff));
  EXPECT_THAT(diff, StartsWith("difference @2-3MB expected: "));
  // A null `diff` is allowed.
  EXPECT_FALSE(three.Equals(&other, nullptr));
}

// ----- Files -----

// A writable driver under "/ck/", registered once; each test starts it empty.
file_testing::FakeFileFactory& Disk() {
  // The factory is created and registered once per process; registration fails the CHECK if the
  // prefix is taken.
  static file_testing::FakeFileFactory* const disk = [] {
    auto* d = new file_testing::FakeFileFactory;
    CHECK(FileFactory::RegisterFactoryPrefix(d, "/ck/"));
    return d;
  }();
  // Files are cleared on every call, so each test that calls Disk() starts from an empty disk.
  disk->files.clear();
  return *disk;
}

File* OpenForReading(absl::string_view path) {
  File* f = nullptr;
  CHECK(file::Open(path, "r", &f, file::Defaults()).ok()) << path;
  return f;
}

TEST(ChecksumFileTest, WholeFilesAndRanges) {
  const std::string bytes = Bytes(kMiB + 777);
  Disk().files["/ck/f"] = bytes;
  ChecksumState from_file;
  from_file.AddFile("/ck/f");
  EXPECT_EQ(from_file.Checksum(), StateOf(bytes).Checksum());

  ChecksumState range;
  // AddFileBytes seeks to 100 itself; the range [100, 5000) is 4900 bytes.
  range.AddFileBytes("/ck/f", 100, 5000);
  EXPECT_EQ(range.Checksum(), StateOf(bytes.substr(100, 4900)).Checksum());

  Sha1Checksum sha;
  EXPECT_TRUE(sha.AddFile("/ck/f"));
  // The SHA-1 over 1 MiB + 777 bytes read in chunks must equal the one-shot hash.
  EXPECT_EQ(sha.Digest(), Sha1_Hash(bytes.data(), bytes.size()));
  Sha1Checksum missing;
  EXPECT_FALSE(missing.AddFile("/ck/none"));
}

TEST(ChecksumFileTest, PositionChecks) {
  Disk().files["/ck/f"] = Bytes(100);
  File* f = OpenForReading("/ck/f");
  // At position 5 both whole-file forms refuse to read.
  ASSERT_TRUE(f->Seek(5, file::Defaults()).ok());
  ChecksumState state;
  file::Operation op;
  EXPECT_FALSE(state.AddOpenFileWithOp(f, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(op.status().message(),
            "Checksum requested of file with pointer not at beginning. Pos=5");
  Sha1Checksum sha;
  EXPECT_FALSE(sha.AddOpenFile(f));

  ASSERT_TRUE(f->Seek(0, file::Defaults()).ok());
  file::Operation range_op;
  // At 0 with a range starting at 10, the range form refuses with both positions in the message.
  EXPECT_FALSE(ChecksumBytesWithOp(&state, f, 10, 20, nullptr, &range_op));
  EXPECT_EQ(
      range_op.status().message(),
      "Checksum requested of file with pointer at position : Pos=0 : Required position is 10");
  EXPECT_FALSE(state.AddOpenFileBytes(f, 10, 20));
  // The failed calls added nothing, so the checksum is still that of no bytes.
  EXPECT_EQ(state.Checksum(), 0u);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST(ChecksumFileTest, ShortReadFails) {
  Disk().files["/ck/short"] = Bytes(100);
  File* f = OpenForReading("/ck/short");
  ChecksumState state;
  file::Operation op;
  // The file holds 100 bytes, so the first 1 MiB read comes back short and reports 1048576 and
  // 100.
  EXPECT_FALSE(ChecksumBytesWithOp(&state, f, 0, kMiB, nullptr, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(op.status().message(), "Read of 1048576 bytes read only 100 bytes.");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// A file that cannot say its size.
class SizelessFile : public file_testing::StringFile {
 public:
  using StringFile::StringFile;
  int64_t Size() override { return -1; }
};

TEST(ChecksumFileTest, UnknownSizeAddsNothing) {
  std::string contents = "abc";
  File* f = new SizelessFile("/ck/sizeless", &contents);
  ChecksumState state;
  // Size -1 makes the range [0, -1), which reads nothing and succeeds.
  EXPECT_TRUE(state.AddOpenFile(f));
  EXPECT_EQ(state.Checksum(), 0u);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// Records every Throttle call.
class RecordingLimit : public BandwidthLimit {
 public:
  double Throttle(int64_t delta) override {
    calls.push_back(delta);
    return 0;
  }
  // Not used by ChecksumBytesWithOp; it returns 0 only to complete the interface.
  int64_t bandwidth() override { return 0; }
  std::vector<int64_t> calls;
};

TEST(ChecksumFileTest, PacedByTheLimit) {
  const std::string bytes = Bytes(kMiB + 10);
  Disk().files["/ck/f"] = bytes;
  File* f = OpenForReading("/ck/f");
  ChecksumState state;
  RecordingLimit limit;
  EXPECT_TRUE(state.AddOpenFileBytesWithBandwidthLimit(f, 0, kMiB + 10, &limit));
  // One Throttle(0) before reading, then one call per chunk: a full mebibyte and the last 10
  // bytes.
  EXPECT_THAT(limit.calls, ElementsAre(0, kMiB, 10));
  EXPECT_EQ(state.Checksum(), StateOf(bytes).Checksum());
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// ----- Sparse checksum -----

// What the sparse checksum of `bytes` feeds: the size (little-endian), then the samples.
uint64_t ExpectedSparse(const std::string& bytes,
                        const std::vector<std::pair<size_t, size_t>>& samples) {
  // Mirrors the size encoding of SparseChecksumFileWithOptions so that each expected sample list
  // alone decides the test.
  ChecksumState state;
  const uint64_t size = bytes.size();
  char size_bytes[8];
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<char>(size >> (8 * i));
  state.Add(size_bytes, 8);
  for (const auto& [start, length] : samples) state.Add(bytes.data() + start, length);
  return state.Checksum();
}

TEST(SparseChecksumTest, SamplesBySize) {
  // A missing path opens with an error and gives 0.
  EXPECT_EQ(ChecksumState::SparseChecksumFile("/memfile/sparse/none"), 0u);

  const std::string small = Bytes(5000);
  MemFileRegister("/memfile/sparse/small", small, DISALLOW_MMAP);
  EXPECT_EQ(ChecksumState::SparseChecksumFile("/memfile/sparse/small"),
            ExpectedSparse(small, {{0, 4096}, {904, 4096}}));

  const std::string large = Bytes(20000);
  MemFileRegister("/memfile/sparse/large", large, DISALLOW_MMAP);
  EXPECT_EQ(ChecksumState::SparseChecksumFile("/memfile/sparse/large"),
            ExpectedSparse(large, {{0, 4096}, {10000, 4096}, {15904, 4096}}));

  const std::string tiny = "xyz";
  MemFileRegister("/memfile/sparse/tiny", tiny, DISALLOW_MMAP);
  EXPECT_EQ(ChecksumState::SparseChecksumFile("/memfile/sparse/tiny"),
            ExpectedSparse(tiny, {{0, 3}}));
  for (const char* name :
       {"/memfile/sparse/small", "/memfile/sparse/large", "/memfile/sparse/tiny"}) {
    MemFileUnregister(name);
  }
}

// A driver whose files fail to close.
class FailingCloseDisk : public file_testing::FakeFileFactory {
 public:
  class FailingCloseFile : public file_testing::StringFile {
   public:
    using StringFile::StringFile;
    // The file frees itself as a close does and reports DATA_LOSS, so the only failure left is the
    // close.
    absl::Status Close(const file::Options&) override {
      delete this;
      return absl::DataLossError("close failed");
    }
  };

  absl::Status Open(absl::string_view path, absl::string_view, File** file,
                    const file::Options&) override {
    *file = new FailingCloseFile(path, &files[std::string(path)]);
    return absl::OkStatus();
  }
};

TEST(SparseChecksumTest, FailedCloseGivesZero) {
  static FailingCloseDisk* const disk = [] {
    auto* d = new FailingCloseDisk;
    CHECK(FileFactory::RegisterFactoryPrefix(d, "/ckclose/"));
    return d;
  }();
  disk->files["/ckclose/f"] = Bytes(5000);
  // All samples of the 5000 bytes read fine; only the failed close makes the result 0.
  EXPECT_EQ(ChecksumState::SparseChecksumFile("/ckclose/f"), 0u);
}

}  // namespace
