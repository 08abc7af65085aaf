/*
 * Tests the sub-range file against a fixture whose inner file counts its closes and writes through
 * to `contents_`, so a test can look at the inner bytes directly. The tests cover windows of one
 * range and of several, raw and Cord reads, sequential positions, the write rules of the read-only
 * and read-write kinds, ownership, the empty window an invalid single range gives, the validation
 * messages, and the fatal check on a name that already exists. Each test closes its window itself;
 * the fixture closes the inner file only when nothing else already has.
 */
#include "file/base/subrangefile.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"

namespace {

using subrangefile::SubRange;

// Both the code and the exact message are compared, so any change to the wording of a subrangefile
// error breaks these tests.
void ExpectStatus(const absl::Status& status, absl::StatusCode code, absl::string_view message) {
  EXPECT_EQ(status.code(), code) << status;
  EXPECT_EQ(status.message(), message);
}

// 1,000 bytes whose byte i is i % 251, so that every read shows where it came from.
std::string Inner() {
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// An inner file that counts its closes.
class CountingFile : public file_testing::StringFile {
 public:
  CountingFile(std::string* contents, int* closes)
      : StringFile("/inner", contents), closes_(closes) {}
  absl::Status Close(const file::Options& options) override {
    ++*closes_;
    return StringFile::Close(options);
  }

 private:
  int* closes_;
};

class SubRangeFileTest : public ::testing::Test {
 protected:
  std::string contents_ = Inner();
  int closes_ = 0;
  // Every window in the fixture tests wraps this one inner file; `closes_` goes up on each Close,
  // which is how ownership is observed.
  File* inner_ = new CountingFile(&contents_, &closes_);

  // `closes_` is nonzero only when an `OWNED` window or a refused `OWNED` range list has already
  // closed the inner file, so the inner file is closed here only otherwise and never twice.
  ~SubRangeFileTest() override {
    if (closes_ == 0) inner_->Close(file::Defaults()).IgnoreError();
  }
};

// The buffer is sized max(length, 0) and cut to the first `*got` bytes, so a result of 0 or -1
// gives an empty string. Example: in the window at 100 of length 50, a read of 10 at 45 gives got
// 5 and inner bytes 145..149.
std::string ReadRaw(File* f, int64_t position, int64_t length, int64_t* got) {
  std::string buffer(length > 0 ? length : 0, '\0');
  *got = f->PRead(position, buffer.data(), length);
  return buffer.substr(0, *got > 0 ? *got : 0);
}

TEST_F(SubRangeFileTest, OneRangeWindow) {
  File* window = SubRangeFile("/subrange/w", inner_, 100, 50, NOT_OWNED);
  EXPECT_EQ(window->Size(), 50);
  int64_t got = 0;
  EXPECT_EQ(ReadRaw(window, 0, 10, &got), contents_.substr(100, 10));
  EXPECT_EQ(ReadRaw(window, 45, 10, &got), contents_.substr(145, 5));
  EXPECT_EQ(got, 5);
  // A read at the end of the window gives 0, and so does one past it; only a negative position
  // gives -1.
  ReadRaw(window, 50, 10, &got);
  EXPECT_EQ(got, 0);
  ReadRaw(window, 60, 10, &got);
  EXPECT_EQ(got, 0);
  ReadRaw(window, -1, 10, &got);
  EXPECT_EQ(got, -1);

  // Cord reads: a short read past the end gives the bytes with OUT_OF_RANGE.
  absl::Cord out;
  // With the default options a short Cord read still appends the 5 bytes it found but reports
  // OUT_OF_RANGE; PartialRead turns the same read into OK.
  EXPECT_EQ(window->PRead(45, &out, 10, file::Defaults()).code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(std::string(out), contents_.substr(145, 5));
  out.Clear();
  EXPECT_TRUE(window->PRead(45, &out, 10, file::PartialRead()).ok());
  EXPECT_EQ(out.size(), 5u);

  tech::file::StatProto stat;
  EXPECT_TRUE(window->Stat(&stat, file::Defaults()).ok());
  EXPECT_EQ(stat.length(), 50);
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
  // With `NOT_OWNED`, closing the window leaves the inner file open.
  EXPECT_EQ(closes_, 0);
}

TEST_F(SubRangeFileTest, SequentialReadsAndSeeks) {
  File* window = SubRangeFile("/subrange/w", inner_, 100, 50, NOT_OWNED);
  absl::Cord out;
  EXPECT_TRUE(window->Read(&out, 20, file::Defaults()).ok());
  int64_t position = 0;
  EXPECT_TRUE(window->Tell(&position, file::Defaults()).ok());
  EXPECT_EQ(position, 20);
  // Seeking exactly to the size is allowed and sets eof; one byte further is refused.
  EXPECT_TRUE(window->Seek(50, file::Defaults()).ok());
  EXPECT_TRUE(window->eof());
  ExpectStatus(window->Seek(51, file::Defaults()), absl::StatusCode::kOutOfRange,
               "attempt to seek past eof");
  ExpectStatus(window->Seek(-1, file::Defaults()), absl::StatusCode::kInvalidArgument,
               "seek position must be non-negative");
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
}

TEST_F(SubRangeFileTest, SeveralRangesReadAsOne) {
  absl::StatusOr<File*> window =
      SubRangeFile("/subrange/m", inner_, {{0, 10}, {20, 0}, {30, 10}}, NOT_OWNED);
  ASSERT_TRUE(window.ok());
  EXPECT_EQ((*window)->Size(), 20);
  int64_t got = 0;
  // This read crosses the join: window bytes 5..9 are inner 5..9, and window bytes 10..14 are
  // inner 30..34.
  EXPECT_EQ(ReadRaw(*window, 5, 10, &got), contents_.substr(5, 5) + contents_.substr(30, 5));
  EXPECT_EQ(ReadRaw(*window, 10, 3, &got), contents_.substr(30, 3));
  file::Operation op;
  std::string buffer(20, '\0');
  EXPECT_EQ((*window)->PReadWithOp(0, buffer.data(), 100, &op), 20);
  // The read stops at the window's 20 bytes, inner 0..9 followed by inner 30..39.
  EXPECT_EQ(buffer, contents_.substr(0, 10) + contents_.substr(30, 10));
  absl::Cord out;
  // Four bytes at 8 take 2 from the first range and 2 from the third.
  EXPECT_TRUE((*window)->PRead(8, &out, 4, file::Defaults()).ok());
  EXPECT_EQ(std::string(out), contents_.substr(8, 2) + contents_.substr(30, 2));
  // Only one range can be written in place.
  EXPECT_EQ((*window)->PWrite(0, "x", 1), -1);
  // A window of several ranges hands out no memory block.
  EXPECT_EQ((*window)->GetMemBlock(0, 5, 0), nullptr);
  EXPECT_TRUE((*window)->Close(file::Defaults()).ok());
}

TEST_F(SubRangeFileTest, ReadWriteKindWritesInPlaceOnly) {
  File* window = ReadWriteSubRangeFile("/subrange/rw", inner_, 100, 50, NOT_OWNED);
  int64_t written = 0;
  // 5 bytes at 46 would end at 51, past the size of 50, so the write is refused with `written` -1
  // and no inner byte changed.
  ExpectStatus(window->PWrite(46, absl::Cord("12345"), &written, file::Defaults()),
               absl::StatusCode::kInvalidArgument,
               "Cannot change the size of a SubRangeFile -- attempted write of 5 bytes at "
               "position 46 versus size 50 in file /subrange/rw");
  EXPECT_EQ(written, -1);
  EXPECT_EQ(contents_, Inner());
  EXPECT_EQ(window->PWrite(46, "12345", 5), -1);
  EXPECT_EQ(contents_, Inner());

  // 4 bytes at 46 end exactly at 50 and are accepted; they land at inner 146..149.
  EXPECT_TRUE(window->PWrite(46, absl::Cord("1234"), &written, file::Defaults()).ok());
  EXPECT_EQ(written, 4);
  EXPECT_EQ(contents_.substr(146, 4), "1234");
  EXPECT_EQ(window->PWrite(0, "ab", 2), 2);
  EXPECT_EQ(contents_.substr(100, 2), "ab");
  EXPECT_EQ(contents_.size(), 1000u);

  // Truncating to the window's own size is a no-op that succeeds; any other size fails because the
  // size never changes.
  EXPECT_TRUE(window->Truncate(50, file::Defaults()).ok());
  EXPECT_EQ(window->Truncate(49, file::Defaults()).code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
}

TEST_F(SubRangeFileTest, ReadOnlyKindRefusesEveryWrite) {
  File* window = SubRangeFile("/subrange/ro", inner_, 100, 50, NOT_OWNED);
  int64_t written = 0;
  // On the read-only kind every write path is refused: Status forms give UNIMPLEMENTED, raw forms
  // give -1, and the Operation form records its own status.
  ExpectStatus(window->Write(absl::Cord("x"), &written, file::Defaults()),
               absl::StatusCode::kUnimplemented, "Write is unimplemented");
  EXPECT_EQ(written, -1);
  ExpectStatus(window->PWrite(0, absl::Cord("x"), &written, file::Defaults()),
               absl::StatusCode::kUnimplemented, "PWrite is unimplemented");
  ExpectStatus(window->Flush(file::Defaults()), absl::StatusCode::kUnimplemented,
               "Flush is unimplemented");
  ExpectStatus(window->Truncate(50, file::Defaults()), absl::StatusCode::kUnimplemented,
               "File::Truncate is unimplemented for read-only Subrange files");
  EXPECT_EQ(window->Write("x", 1), -1);
  EXPECT_EQ(window->PWrite(0, "x", 1), -1);
  file::Operation op;
  EXPECT_EQ(window->PWriteWithOp(0, "x", 1, &op), -1);
  ExpectStatus(op.status(), absl::StatusCode::kUnimplemented, "Not Implemented");
  EXPECT_FALSE(window->SupportsAsyncWrite());
  EXPECT_EQ(contents_, Inner());
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
}

TEST_F(SubRangeFileTest, OwnedInnerFileIsClosedOnce) {
  // `OWNED` makes the window's Close close the inner file, exactly once.
  File* window = SubRangeFile("/subrange/owned", inner_, 0, 10, OWNED);
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
  EXPECT_EQ(closes_, 1);
}

TEST_F(SubRangeFileTest, RefusedRangesCloseAnOwnedInnerFile) {
  // No window is made, yet the `OWNED` inner file is still closed before the error comes back.
  absl::StatusOr<File*> window = SubRangeFile("/subrange/bad", inner_, {}, OWNED);
  ExpectStatus(window.status(), absl::StatusCode::kInvalidArgument, "Subranges can't be empty.");
  EXPECT_EQ(closes_, 1);
}

TEST_F(SubRangeFileTest, InvalidSingleRangeGivesAnEmptyWindow) {
  // A negative offset, a negative length and an end that overflows int64 (INT64_MAX + 10). Each
  // gives a window of size 0 that reads 0 bytes and refuses writes.
  for (const auto& [start, length] :
       std::vector<std::pair<int64_t, int64_t>>{{-5, 10}, {5, -10}, {INT64_MAX, 10}}) {
    File* window = ReadWriteSubRangeFile("/subrange/neg", inner_, start, length, NOT_OWNED);
    EXPECT_EQ(window->Size(), 0) << start << ", " << length;
    int64_t got = 0;
    ReadRaw(window, 0, 10, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(window->PWrite(0, "x", 1), -1);
    EXPECT_TRUE(window->Close(file::Defaults()).ok());
  }
  // None of the refused windows wrote to the inner file.
  EXPECT_EQ(contents_, Inner());
}

TEST(ValidateSubrangesTest, Table) {
  struct Case {
    std::vector<SubRange> ranges;
    const char* error;  // null: accepted
  };
  // {10,5} ends at 15, past the next start of 14, so it overlaps; {10,5},{15,1} only touch and
  // pass. Repeated empty ranges at the same offset pass. Offset -1 is reported as an overflow
  // rather than as a negative value, and {1, INT64_MAX} overflows at its end.
  for (const Case& c : std::vector<Case>{
           {{}, "Subranges can't be empty."},
           {{{10, 5}, {14, 1}},
            "Subranges are required to be strictly increasing and not overlapping. Previous "
            "subrange end offset 15 exceeds the start offset of current subrange [14, 1]"},
           {{{10, 5}, {15, 1}}, nullptr},
           {{{0, 0}, {0, 0}, {0, 3}}, nullptr},
           {{{-1, 0}}, "Subrange overflows with offset -1 and length 0"},
           {{{1, INT64_MAX}}, "Subrange overflows with offset 1 and length 9223372036854775807"},
           {{{5, -1}}, "Subrange has negative length -1 at offset 5"},
       }) {
    const absl::Status status = SubRange::ValidateSubranges(c.ranges);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << status;
    } else {
      ExpectStatus(status, absl::StatusCode::kInvalidArgument, c.error);
    }
  }
}

TEST(SubRangeFileDeathTest, NameOfAnExistingFile) {
  // Registered only in the child, which dies with it; a factory stays registered for good.
  file_testing::FakeFileFactory disk;
  // Once the factory serves "/sr/", this entry makes the name an existing file.
  disk.files["/sr/existing"] = "x";
  EXPECT_DEATH(
      {
        FileFactory::RegisterFactoryPrefix(&disk, "/sr/");
        std::string contents = "abc";
        SubRangeFile("/sr/existing", new file_testing::StringFile("/inner", &contents), 0, 1,
                     OWNED);
      },
      "name /sr/existing of SubRangeFile must not exist in filesystem");
  // A name no driver serves is fine.
  std::string contents = "abc";
  // A name that no registered prefix serves skips the existence check, so the window is made;
  // being `OWNED`, its Close also closes the StringFile.
  File* window =
      SubRangeFile("bulk_data_key", new file_testing::StringFile("/inner", &contents), 0, 1, OWNED);
  EXPECT_EQ(window->Size(), 1);
  EXPECT_TRUE(window->Close(file::Defaults()).ok());
}

}  // namespace
