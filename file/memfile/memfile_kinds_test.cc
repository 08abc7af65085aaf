/*
 * Runs the same fifteen-byte checks over the three read-only kinds through a parameterised suite,
 * then checks MemFile views and block ownership and MutableStrFile writing, truncation and sizing
 * one by one. Each test holds its file in a FilePtr and compares returned statuses by both code
 * and exact message, so a reworded error message fails these tests.
 */
#include "file/memfile/memfile_kinds.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"
#include "iobuffer/databuffer.h"
#include "strings/memblock.h"

namespace {

using ::testing::IsNull;
using ::testing::NotNull;
using ::file_testing::FilePtr;

// Both the code and the full message must match; a status with the right code but other text
// fails.
MATCHER_P2(StatusIs, code, message, "") {
  return arg.code() == code && arg.message() == message;
}

constexpr absl::string_view kFifteen = "0123456789abcde";

// Closes the file when the test ends.
// A DataBuffer of `text` in blocks of 4, 8, 16... bytes, so that reads cross block ends.
std::unique_ptr<DataBuffer> ChunkedDataBuffer(absl::string_view text) {
  auto buffer = std::make_unique<DataBuffer>(128, 0, 4);
  buffer->Append(text.data(), text.size());
  return buffer;
}

// The read-only kinds over the same fifteen bytes, for the tests that hold for all of them.
struct ReadOnlyKind {
  std::string name;
  std::function<File*()> make;
};

class ReadOnlyKindsTest : public ::testing::TestWithParam<int> {
 public:
  static std::vector<ReadOnlyKind> Kinds() {
    // The buffer lives for the rest of the process, since a DataBufFile does not own its buffer
    // and every test's file reads from this one.
    static const DataBuffer* const buffer = ChunkedDataBuffer(kFifteen).release();
    return {
        {"MemFile", [] { return StringFile("/s", kFifteen, ALLOW_MMAP); }},
        {"CordMemFile",
         [] {
           // Three fragments, so that reads on the Cord kind cross fragment ends.
           return CordFile("/c", absl::MakeFragmentedCord<std::vector<std::string>>(
                                     {"0123", "456", "789abcde"}));
         }},
        {"DataBufFile", [] { return DataBufferFile("/d", buffer); }},
    };
  }

 protected:
  // GetParam indexes the list that Kinds rebuilds, so index order must match the Range used in the
  // instantiation.
  FilePtr Make() { return FilePtr(Kinds()[GetParam()].make()); }
};

// After reading 10 bytes, a second 10-byte read finds only 5 left (15 - 10), appends them and
// still reports OUT_OF_RANGE, and the position stops at 15.
TEST_P(ReadOnlyKindsTest, ReadsAdvanceAndStopShortAtTheEnd) {
  FilePtr file = Make();
  absl::Cord out("ab");
  EXPECT_TRUE(file->Read(&out, 10, file::Defaults()).ok());
  EXPECT_EQ(out, "ab0123456789") << "reads append to what the Cord holds";
  EXPECT_FALSE(file->eof());
  absl::Cord rest;
  EXPECT_THAT(file->Read(&rest, 10, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange,
                       "10 bytes requested at position 10 but file size is only 15 bytes; 5 "
                       "bytes have been read."));
  EXPECT_EQ(rest, "abcde");
  EXPECT_TRUE(file->eof());
  int64_t position = -1;
  ASSERT_TRUE(file->Tell(&position, file::Defaults()).ok());
  EXPECT_EQ(position, 15);
}

// Seeking to exactly the size (15) is allowed and sets eof; one past it is refused, as is any
// negative position.
TEST_P(ReadOnlyKindsTest, SeekRule) {
  FilePtr file = Make();
  EXPECT_TRUE(file->Seek(15, file::Defaults()).ok());
  EXPECT_TRUE(file->eof());
  EXPECT_THAT(file->Seek(16, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "Attempt to seek past eof."));
  EXPECT_THAT(file->Seek(-1, file::Defaults()),
              StatusIs(absl::StatusCode::kInvalidArgument, "Seek position must be non-negative."));
  ASSERT_TRUE(file->Seek(4, file::Defaults()).ok());
  absl::Cord out;
  EXPECT_TRUE(file->Read(&out, 3, file::Defaults()).ok());
  EXPECT_EQ(out, "456");
  ASSERT_TRUE(file->Seek(1, file::Defaults()).ok()) << "seeking backwards";
  out.Clear();
  EXPECT_TRUE(file->Read(&out, 2, file::Defaults()).ok());
  EXPECT_EQ(out, "12");
}

// With PartialRead, asking for 9 bytes at 12 gives the 3 that remain and succeeds; neither PRead
// moves the position set by Seek.
TEST_P(ReadOnlyKindsTest, PositionedReadsLeaveThePosition) {
  FilePtr file = Make();
  ASSERT_TRUE(file->Seek(2, file::Defaults()).ok());
  absl::Cord out;
  EXPECT_TRUE(file->PRead(9, &out, 4, file::Defaults()).ok());
  EXPECT_EQ(out, "9abc");
  out.Clear();
  EXPECT_TRUE(file->PRead(12, &out, 9, file::PartialRead()).ok());
  EXPECT_EQ(out, "cde");
  int64_t position = -1;
  ASSERT_TRUE(file->Tell(&position, file::Defaults()).ok());
  EXPECT_EQ(position, 2);
}

// The raw form returns a count: 0 at or past the end, -1 for a negative offset or length.
TEST_P(ReadOnlyKindsTest, RawPositionedReads) {
  FilePtr file = Make();
  char buffer[16] = {};
  EXPECT_EQ(file->PRead(10, buffer, 10), 5);
  EXPECT_EQ(absl::string_view(buffer, 5), "abcde");
  EXPECT_EQ(file->PRead(15, buffer, 4), 0);
  EXPECT_EQ(file->PRead(20, buffer, 4), 0);
  EXPECT_EQ(file->PRead(-1, buffer, 4), -1);
  EXPECT_EQ(file->PRead(0, buffer, -1), -1);
}

// A raw read past the end returns 0 rather than an error.
TEST_P(ReadOnlyKindsTest, RawReadsToTheEnd) {
  FilePtr file = Make();
  char buffer[16] = {};
  EXPECT_EQ(file->Read(buffer, 10), 10);
  EXPECT_EQ(file->Read(buffer + 10, 10), 5);
  EXPECT_EQ(absl::string_view(buffer, 15), kFifteen);
  EXPECT_EQ(file->Read(buffer, 10), 0);
}

// Every read-only kind reports mode 0666, refuses Open and refuses a write, setting written to -1.
TEST_P(ReadOnlyKindsTest, StatAndRefusals) {
  FilePtr file = Make();
  tech::file::StatProto stat;
  ASSERT_TRUE(file->Stat(&stat, file::Defaults()).ok());
  EXPECT_EQ(stat.length(), 15);
  EXPECT_EQ(stat.mode(), 0666u);
  EXPECT_EQ(file->Size(), 15);
  EXPECT_FALSE(file->Open());
  int64_t written = 0;
  EXPECT_EQ(file->Write(absl::Cord("x"), &written, file::Defaults()).code(),
            absl::StatusCode::kUnimplemented);
  EXPECT_EQ(written, -1);
}

// The range 0 to 3 covers the three entries of Kinds; each instance is named after its kind.
INSTANTIATE_TEST_SUITE_P(AllKinds, ReadOnlyKindsTest, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return ReadOnlyKindsTest::Kinds()[info.param].name;
                         });

// TryMMap(1, 15) would end at 16, past the 15 bytes, so no view is given.
TEST(MemFileTest, ViewsOnlyWhenAllowedAndInside) {
  FilePtr allowed(StringFile("/s", kFifteen, ALLOW_MMAP));
  std::unique_ptr<NUVIOx_strings::MemBlock> view(allowed->TryMMap(0, 15));
  ASSERT_THAT(view, NotNull());
  EXPECT_EQ(view->data(), kFifteen.data()) << "a view, not a copy";
  EXPECT_EQ(view->length(), 15u);
  EXPECT_THAT(std::unique_ptr<NUVIOx_strings::MemBlock>(allowed->TryMMap(1, 15)), IsNull());
  EXPECT_THAT(std::unique_ptr<NUVIOx_strings::MemBlock>(allowed->TryMMap(-1, 2)), IsNull());

  FilePtr refused(StringFile("/s", kFifteen, DISALLOW_MMAP));
  EXPECT_THAT(std::unique_ptr<NUVIOx_strings::MemBlock>(refused->TryMMap(0, 15)), IsNull());
  // With views refused, GetMemBlock copies the range, so its data lies elsewhere than the source
  // bytes.
  std::unique_ptr<NUVIOx_strings::MemBlock> copy(refused->GetMemBlock(3, 4, 0));
  ASSERT_THAT(copy, NotNull());
  EXPECT_NE(copy->data(), kFifteen.data() + 3);
  EXPECT_EQ(absl::string_view(copy->data(), copy->length()), "3456");
}

// A block that records its destruction.
class WatchedBlock : public NUVIOx_strings::NoCleanupMemBlock {
 public:
  // A block that frees nothing, so the string's bytes survive its deletion; the cast only meets
  // the base constructor's type.
  WatchedBlock(absl::string_view bytes, bool* destroyed)
      : NoCleanupMemBlock(const_cast<char*>(bytes.data()), bytes.size()), destroyed_(destroyed) {}
  ~WatchedBlock() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// An OWNED block is deleted when the file goes; a NOT_OWNED one outlives the file's Close.
TEST(MemFileTest, OwnedBlockIsDeletedWithTheFile) {
  bool destroyed = false;
  auto* block = new WatchedBlock(kFifteen, &destroyed);
  FilePtr file(MemBlockFile("/b", block, OWNED, DISALLOW_MMAP));
  absl::Cord out;
  EXPECT_TRUE(file->Read(&out, 15, file::Defaults()).ok());
  EXPECT_EQ(out, kFifteen);
  file.reset();
  EXPECT_TRUE(destroyed);

  destroyed = false;
  WatchedBlock kept(kFifteen, &destroyed);
  MemBlockFile("/b", &kept, NOT_OWNED, DISALLOW_MMAP)->Close(file::Defaults()).IgnoreError();
  EXPECT_FALSE(destroyed);
}

// A string-backed file starts at the string's end, so the first Write appends.
TEST(MutableStrFileTest, StringBackingAppendsAndReadsBack) {
  std::string text = "hello";
  FilePtr file(MutableStringFile("/m", &text, NOT_OWNED));
  int64_t written = 0;
  ASSERT_TRUE(file->Write(absl::Cord("!"), &written, file::Defaults()).ok());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(text, "hello!");
  ASSERT_TRUE(file->Seek(0, file::Defaults()).ok());
  absl::Cord out;
  EXPECT_TRUE(file->Read(&out, 6, file::Defaults()).ok());
  EXPECT_EQ(out, "hello!");
  EXPECT_TRUE(file->eof());
}

// PWrite at 1 over "abc" overwrites two bytes and extends the string to five; writing at the size
// (5) appends, while any offset past it fails, and the raw form returns -1 there.
TEST(MutableStrFileTest, StringGrowsForWritesAtItsEnd) {
  std::string text = "abc";
  FilePtr file(MutableStringFile("/m", &text, NOT_OWNED));
  int64_t written = 0;
  EXPECT_TRUE(file->PWrite(1, absl::MakeFragmentedCord<std::vector<std::string>>({"XY", "Z!"}),
                           &written, file::Defaults())
                  .ok());
  EXPECT_EQ(text, "aXYZ!");
  EXPECT_EQ(written, 4);
  EXPECT_THAT(file->PWrite(6, absl::Cord("q"), &written, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "Write position must be <= size (5) but was 6"));
  EXPECT_EQ(file->PWrite(5, "12", 2), 2);
  EXPECT_EQ(text, "aXYZ!12");
  EXPECT_EQ(file->PWrite(8, "x", 1), -1);
}

// Over 4 bytes, a 6-byte write at 0 stores 4 and fails; with PartialWrite, 3 bytes at 2 store 2
// and succeed, but at 4 nothing fits, so it fails. The raw form returns what fit, 1 of 3 at offset
// 3.
TEST(MutableStrFileTest, FixedBufferTakesWhatFits) {
  char buffer[4] = {'-', '-', '-', '-'};
  FilePtr file(MutableMemoryFile("/m", buffer, 4, NOT_OWNED));
  int64_t written = 0;
  EXPECT_THAT(file->PWrite(0, absl::Cord("abcdef"), &written, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "File size exceeded"));
  EXPECT_EQ(written, 4);
  EXPECT_EQ(absl::string_view(buffer, 4), "abcd");
  EXPECT_TRUE(file->PWrite(2, absl::Cord("XYZ"), &written, file::PartialWrite()).ok());
  EXPECT_EQ(written, 2);
  EXPECT_EQ(absl::string_view(buffer, 4), "abXY");
  EXPECT_THAT(file->PWrite(4, absl::Cord("Q"), &written, file::PartialWrite()),
              StatusIs(absl::StatusCode::kOutOfRange, "File size exceeded"))
      << "a partial write must write at least one byte";
  EXPECT_EQ(file->Size(), 4);
  EXPECT_EQ(file->PWrite(3, "123", 3), 1);
  EXPECT_EQ(buffer[3], '1');
}

// The position, at the old end 5, is reported as 2 once the string is cut to 2. Growing by
// Truncate is refused, and a fixed buffer refuses any Truncate with INTERNAL.
TEST(MutableStrFileTest, TruncateShortensStringsOnly) {
  std::string text = "hello";
  FilePtr file(MutableStringFile("/m", &text, NOT_OWNED));
  ASSERT_TRUE(file->Truncate(2, file::Defaults()).ok());
  EXPECT_EQ(text, "he");
  int64_t position = -1;
  ASSERT_TRUE(file->Tell(&position, file::Defaults()).ok());
  EXPECT_EQ(position, 2);
  EXPECT_THAT(file->Truncate(3, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "Cannot truncate beyond file contents"));

  char buffer[4] = {};
  FilePtr fixed(MutableMemoryFile("/m", buffer, 4, NOT_OWNED));
  EXPECT_THAT(fixed->Truncate(2, file::Defaults()),
              StatusIs(absl::StatusCode::kInternal, "Not supported for char[] implementation"));
}

// The mutable kind's seek messages have no final period, unlike the read-only kinds, and its raw
// PRead past the end returns -1 where the read-only kinds return 0.
TEST(MutableStrFileTest, SeekAndRawReads) {
  std::string text(kFifteen);
  FilePtr file(MutableStringFile("/m", &text, NOT_OWNED));
  EXPECT_THAT(file->Seek(16, file::Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "Attempt to seek past eof"));
  EXPECT_THAT(file->Seek(-1, file::Defaults()),
              StatusIs(absl::StatusCode::kInvalidArgument, "Seek position must be non-negative"));
  char buffer[8] = {};
  EXPECT_EQ(file->PRead(20, buffer, 4), -1);
  EXPECT_EQ(file->PRead(13, buffer, 4), 2);
  EXPECT_EQ(absl::string_view(buffer, 2), "de");
}

// An OWNED string is deleted with the file; the view points into that string's storage while the
// file lives.
TEST(MutableStrFileTest, OwnedStorageIsFreedAndViewsFollowTheSetting) {
  auto* text = new std::string(kFifteen);
  FilePtr file(MutableStringFile("/m", text, OWNED, ALLOW_MMAP));
  std::unique_ptr<NUVIOx_strings::MemBlock> view(file->TryMMap(0, 15));
  ASSERT_THAT(view, NotNull());
  EXPECT_EQ(view->data(), text->data());
  file.reset();  // frees `text`; a leak checker would catch a miss

  char* buffer = new char[4];
  FilePtr fixed(MutableMemoryFile("/m", buffer, 4, OWNED));
  // This fixed buffer, made without passing ALLOW_MMAP, gives no view.
  EXPECT_THAT(std::unique_ptr<NUVIOx_strings::MemBlock>(fixed->TryMMap(0, 4)), IsNull());
}

// A negative size gives an empty file that is at eof from the start.
TEST(MutableStrFileTest, NonPositiveBufferSizeIsEmpty) {
  char buffer[1] = {};
  FilePtr file(MutableMemoryFile("/m", buffer, -5, NOT_OWNED));
  EXPECT_EQ(file->Size(), 0);
  EXPECT_TRUE(file->eof());
}

}  // namespace
