/*
 * Tests FileDescriptorBackend on a ten-byte file "0123456789" that the fixture opens read-only.
 * The fixture plays the host: it owns the descriptor and closes it in TearDown. After an
 * operation, tests check that the host's descriptor is still open or where its file position
 * stands. This shows that the backend used a duplicate or left the descriptor alone.
 */
#include "podvault/file/backends/file_descriptor_backend.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "podvault/file/file_storage.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::ReadFileOrMissing;
using podvault_testing::StatusIs;
using podvault_testing::TempDirectory;
using podvault_testing::WriteFileOrDie;
using search_common::vorpex_uri::Uri;
using ::testing::StartsWith;

// F_GETFD fails with -1 on a descriptor that is not open, so this tells whether the backend closed
// it.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

class FileDescriptorBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileOrDie(dir_.Join("model"), "0123456789");
    fd_ = open(dir_.Join("model").c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  // Builds "fd:<n>" from the host descriptor's decimal number.
  Uri FdUri() const { return *Uri::Parse(absl::StrCat("fd:", fd_)); }

  TempDirectory dir_;
  FileDescriptorBackend backend_;
  int fd_ = -1;
};

TEST_F(FileDescriptorBackendTest, MapsTheWholeFileAndLeavesTheHostDescriptorOpen) {
  char host_read[4];
  // The host reads four bytes first, moving the position to 4, so the test can show that the map
  // ignores the position.
  ASSERT_EQ(read(fd_, host_read, 4), 4);
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      backend_.OpenForReadOnlyMemoryMap(FdUri());
  ASSERT_TRUE(region.ok()) << region.status();
  EXPECT_EQ(std::string(static_cast<const char*>((*region)->data()), (*region)->length()),
            "0123456789");
  // The region holds no descriptor, so resetting it cannot close the host's, and the position
  // stays at 4.
  EXPECT_FALSE((*region)->fd().has_value());
  region->reset();
  EXPECT_TRUE(IsOpen(fd_));
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 4);
}

TEST_F(FileDescriptorBackendTest, PercentEncodedNumber) {
  std::string encoded = "fd:";
  // Each digit is written as "%3" plus the digit, its percent-encoded ASCII form, so the opaque
  // part must be decoded before SimpleAtoi reads it. A size of 10 proves the right descriptor was
  // found.
  for (char digit : std::to_string(fd_)) absl::StrAppend(&encoded, "%3", std::string(1, digit));
  absl::StatusOr<uint64_t> size = backend_.GetFileSize(*Uri::Parse(encoded));
  ASSERT_TRUE(size.ok()) << encoded << ": " << size.status();
  EXPECT_EQ(*size, 10u);
}

TEST_F(FileDescriptorBackendTest, UriErrors) {
  struct Case {
    absl::string_view uri, message;
  };
  // "fd:99999999999" does not fit an int, "fd:/5" is not a bare number, and "FD:5" fails the
  // case-sensitive scheme check. A stream, a map and statistics give the same error because GetFd
  // runs first in each.
  for (const Case& c : std::vector<Case>{
           {"fd:abc", "Bad fd URI"},
           {"fd:", "Bad fd URI"},
           {"fd:/5", "Bad fd URI"},
           {"fd:99999999999", "Bad fd URI"},
           {"FD:5", "Expected fd URI"},
           {"file:/5", "Expected fd URI"},
       }) {
    const Uri uri = *Uri::Parse(c.uri);
    EXPECT_THAT(backend_.OpenForRead(uri).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message))
        << c.uri;
    EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(uri).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message))
        << c.uri;
    EXPECT_THAT(backend_.Stat(uri).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message))
        << c.uri;
  }
}

TEST_F(FileDescriptorBackendTest, InvalidDescriptorFailsAtTheSystemCall) {
  // "-1" parses as an int, so the failure comes from the system call. Streams and random reads
  // fail in dup, maps and statistics in fstat, and EBADF is reported as FailedPrecondition.
  const Uri uri = *Uri::Parse("fd:-1");
  EXPECT_THAT(backend_.OpenForRead(uri).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       absl::StrCat("Failed to dup: ", strerror(EBADF))));
  EXPECT_THAT(backend_.OpenForRandomRead(uri).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, StartsWith("Failed to dup")));
  EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(uri).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, StartsWith("Failed to fstat")));
  EXPECT_THAT(backend_.Stat(uri).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, StartsWith("Failed to fstat")));
}

TEST_F(FileDescriptorBackendTest, StreamsWorkOnADuplicate) {
  {
    // The stream owns a duplicate that is closed when this scope ends. The host's descriptor must
    // still be open and usable for a second stream.
    absl::StatusOr<std::unique_ptr<InputStream>> stream = backend_.OpenForRead(FdUri());
    ASSERT_TRUE(stream.ok());
    char scratch[4];
    absl::string_view read;
    ASSERT_TRUE((*stream)->Read(4, &read, scratch).ok());
    EXPECT_EQ(read, "0123");
  }
  EXPECT_TRUE(IsOpen(fd_));
  absl::StatusOr<std::unique_ptr<InputStream>> again = backend_.OpenForRead(FdUri());
  EXPECT_TRUE(again.ok());

  absl::StatusOr<std::unique_ptr<RandomAccessFile>> file = backend_.OpenForRandomRead(FdUri());
  ASSERT_TRUE(file.ok());
  char scratch[3];
  absl::string_view read;
  // A positional read of 3 bytes at offset 7 gives the last three bytes of the file, and size() is
  // the fstat size.
  ASSERT_TRUE((*file)->Read(7, 3, &read, scratch).ok());
  EXPECT_EQ(read, "789");
  EXPECT_EQ(*(*file)->size(), 10u);
}

TEST_F(FileDescriptorBackendTest, WritingNeedsAWritableDescriptor) {
  // The fixture's descriptor is read-only, so fdopen with "w" fails, and that errno is reported as
  // InvalidArgument.
  EXPECT_THAT(backend_.OpenForWrite(FdUri()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, StartsWith("Failed to fdopen: ")));
  const int writable = open(dir_.Join("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(writable, 0);
  absl::StatusOr<std::unique_ptr<OutputStream>> out =
      backend_.OpenForAppend(*Uri::Parse(absl::StrCat("fd:", writable)));
  ASSERT_TRUE(out.ok()) << out.status();
  ASSERT_TRUE((*out)->Append("written").ok());
  // Closing the stream closes only its duplicate: the host's writable descriptor stays open and
  // the bytes reach the file.
  ASSERT_TRUE((*out)->Close().ok());
  EXPECT_TRUE(IsOpen(writable));
  close(writable);
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("out")), "written");
}

TEST_F(FileDescriptorBackendTest, PathOperationsAreUnimplemented) {
  // Path operations fall through to NullBackend's Unimplemented, while Stat on the same URI works:
  // ten bytes, not a directory.
  EXPECT_THAT(backend_.FileExists(FdUri()),
              StatusIs(absl::StatusCode::kUnimplemented, "FileExists unimplemented"));
  EXPECT_THAT(
      backend_.OpenForReadOnlyFileDescriptor(FdUri()).status(),
      StatusIs(absl::StatusCode::kUnimplemented, "OpenForReadOnlyFileDescriptor unimplemented"));
  absl::StatusOr<FileStatistics> stat = backend_.Stat(FdUri());
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(stat->size, 10u);
  EXPECT_FALSE(stat->is_directory);
}

}  // namespace
}  // namespace backends
}  // namespace podvault
