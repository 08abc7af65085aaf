/*
 * Tests the chunked source over a ten-byte string file: the order of the chunks, skips that cross
 * chunk boundaries, and how a failing read ends the stream.
 */
#include "file/base/file_byte_source.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::ElementsAre;

// A file over a string whose reads fail after a number of good ones.
class FlakyFile : public file_testing::StringFile {
 public:
  using StringFile::Read;
  using StringFile::StringFile;
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    // A read succeeds while good_reads is positive (each success decrements it) or -1. Once it
    // reaches 0, every later read fails.
    if (good_reads == 0) return absl::DataLossError("bad sector");
    if (good_reads > 0) --good_reads;
    return StringFile::Read(out, length, options);
  }
  int good_reads = -1;  // -1: no failures
};

class FileByteSourceTest : public testing::Test {
 protected:
  // The file is released through Close, not delete, as the base class requires.
  ~FileByteSourceTest() override { file_->Close(file::Defaults()).IgnoreError(); }
  std::string contents_ = "0123456789";
  FlakyFile* file_ = new FlakyFile("/src/file", &contents_);
};

TEST_F(FileByteSourceTest, YieldsTheFileChunkByChunk) {
  absl::Status status = absl::UnknownError("unset");
  file::FileByteSource source(file_, 4, &status, file::Defaults());
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(source.Available(), 10u);
  std::vector<std::string> pieces;
  for (absl::string_view piece = source.Peek(); !piece.empty(); piece = source.Peek()) {
    pieces.emplace_back(piece);
    source.Skip(piece.size());
  }
  EXPECT_THAT(pieces, ElementsAre("0123", "4567", "89"));
  EXPECT_EQ(source.Available(), 0u);
  EXPECT_TRUE(status.ok());
}

TEST_F(FileByteSourceTest, SkipCrossesChunks) {
  file::FileByteSource source(file_, 4, nullptr, file::Defaults());
  source.Skip(1);
  EXPECT_EQ(source.Peek(), "123");
  EXPECT_EQ(source.Available(), 9u);
  // Skip(6) takes the 3 bytes left of "0123", fetches "4567" and advances 3 bytes into it.
  source.Skip(6);
  EXPECT_EQ(source.Peek(), "7");  // the rest of the chunk "4567"
  EXPECT_EQ(source.Available(), 3u);
  source.Skip(100);
  EXPECT_EQ(source.Peek(), "");
  EXPECT_EQ(source.Available(), 0u);
}

TEST_F(FileByteSourceTest, ReadFailuresReachTheStatusAndEndTheStream) {
  // The constructor's fetch uses the one good read. The fetch that Skip(4) triggers then fails
  // with DATA_LOSS, and because it returns no bytes the remaining count drops to 0.
  file_->good_reads = 1;
  absl::Status status;
  file::FileByteSource source(file_, 4, &status, file::Defaults());
  source.Skip(4);
  EXPECT_EQ(status.code(), absl::StatusCode::kDataLoss);
  EXPECT_EQ(source.Peek(), "");
  EXPECT_EQ(source.Available(), 0u);
}

}  // namespace
