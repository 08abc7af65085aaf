/*
 * Exercises the POSIX backend against real files in a fresh temporary directory for each test: how
 * a URI becomes a path, the status code and message text each call returns, mapping, stream and
 * directory behaviour, and use through a `FileStorage`. Most cases build URIs with `FileUriOf` and
 * check file contents with the `podvault_testing` helpers, so the disk state is checked
 * independently of the backend. Expected messages are built from the same URI text or path and
 * from `strerror`, so they hold whatever the system's errno wording is.
 */
#include "podvault/file/backends/posix_backend.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "podvault/file/backends/file_uri_builder.h"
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
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Each test gets its own `TempDirectory`; the backend has no state, so one instance serves every
// call.
class PosixBackendTest : public ::testing::Test {
 protected:
  // The "file" URI of a path below the temporary directory.
  Uri FileUriOf(absl::string_view relative) const {
    // `dir_.Join` gives an absolute path under the temporary directory; an empty `relative` names
    // that directory itself, which later tests stat and try to map.
    absl::StatusOr<Uri> uri = FileUri::FromPosixPath(dir_.Join(relative));
    EXPECT_TRUE(uri.ok()) << uri.status();
    return *uri;
  }
  Uri Parse(absl::string_view text) const {
    // Used where a test needs URI text that `FileUriOf` would not produce: dot segments, escapes,
    // an authority or a fragment.
    absl::StatusOr<Uri> uri = Uri::Parse(text);
    EXPECT_TRUE(uri.ok()) << text << ": " << uri.status();
    return *uri;
  }
  std::string MapToString(const Uri& uri) const {
    absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
        backend_.OpenForReadOnlyMemoryMap(uri);
    // An error comes back as text, so a failed map shows its status inside the string comparison
    // instead of needing a separate check.
    if (!region.ok()) return "error: " + region.status().ToString();
    return std::string(static_cast<const char*>((*region)->data()), (*region)->length());
  }

  TempDirectory dir_;
  PosixBackend backend_;
};

// Each URI differs from the plain path in one way: a `..` segment, a %20 escape that decodes to a
// space, an authority, or a `.` segment plus a fragment. All four must reach the same file as the
// cleaned, decoded path.
TEST_F(PosixBackendTest, PathIsDecodedAndCleanedBeforeUse) {
  WriteFileOrDie(dir_.Join("x.bin"), "model");
  WriteFileOrDie(dir_.Join("a b"), "spaced");
  EXPECT_EQ(MapToString(Parse(absl::StrCat("file:", dir_.path(), "/m/../x.bin"))), "model");
  EXPECT_EQ(MapToString(Parse(absl::StrCat("file:", dir_.path(), "/a%20b"))), "spaced");
  EXPECT_EQ(MapToString(Parse(absl::StrCat("file://host", dir_.path(), "/x.bin"))), "model");
  EXPECT_EQ(MapToString(Parse(absl::StrCat("file:", dir_.path(), "/./x.bin#frag"))), "model");
}

TEST_F(PosixBackendTest, DecodedNulByteNamesNoFile) {
  WriteFileOrDie(dir_.Join("a"), "a");
  // %00 decodes to a NUL byte; a path cut at that byte would name the existing file `a`.
  const Uri uri = Parse(absl::StrCat("file:", dir_.path(), "/a%00.bin"));
  EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(uri).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("NUL")));
  EXPECT_THAT(backend_.FileExists(uri), StatusIs(absl::StatusCode::kInvalidArgument, _));
  EXPECT_THAT(backend_.OpenForWrite(uri).status(), StatusIs(absl::StatusCode::kInvalidArgument, _));
  // `a` still holds its byte, so the write open did not truncate the file that the path names up
  // to the NUL.
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("a")), "a");
}

TEST_F(PosixBackendTest, MemoryMapErrors) {
  WriteFileOrDie(dir_.Join("empty"), "");
  const Uri empty = FileUriOf("empty");
  // The message is exactly the URI, a colon and the EINVAL text: the empty file opens but cannot
  // be mapped, while its size still reads as 0.
  EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(empty).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       absl::StrCat(empty.ToString(), ": ", strerror(EINVAL))));
  EXPECT_EQ(*backend_.GetFileSize(empty), 0u);

  const Uri missing = FileUriOf("missing");
  EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(missing).status(),
              StatusIs(absl::StatusCode::kNotFound, StartsWith(missing.ToString() + ": ")));
  EXPECT_THAT(backend_.OpenForReadOnlyMemoryMap(FileUriOf("")).status(),
              StatusIs(absl::StatusCode::kNotFound, _));  // a directory cannot be mapped
}

TEST_F(PosixBackendTest, MappedRegionKeepsNoDescriptor) {
  WriteFileOrDie(dir_.Join("m"), "0123456789");
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      backend_.OpenForReadOnlyMemoryMap(FileUriOf("m"));
  ASSERT_TRUE(region.ok());
  EXPECT_EQ((*region)->length(), 10u);
  // No descriptor is kept after mapping, so the region holds only memory.
  EXPECT_FALSE((*region)->fd().has_value());
  // The mapping is private: later changes to the file do not need to show, and the bytes stay
  // valid after the file is gone.
  ASSERT_EQ(unlink(dir_.Join("m").c_str()), 0);
  EXPECT_EQ(std::string(static_cast<const char*>((*region)->data()), 10), "0123456789");
}

TEST_F(PosixBackendTest, OpenErrorsNameThePathOrTheUri) {
  // The two read opens prefix their messages with the path; the other calls use the URI text. A
  // write into a missing directory is also NotFound.
  const Uri missing = FileUriOf("missing");
  EXPECT_THAT(backend_.OpenForRead(missing).status(),
              StatusIs(absl::StatusCode::kNotFound, StartsWith(dir_.Join("missing") + ": ")));
  EXPECT_THAT(backend_.OpenForRandomRead(missing).status(),
              StatusIs(absl::StatusCode::kNotFound, StartsWith(dir_.Join("missing") + ": ")));
  EXPECT_THAT(backend_.OpenForReadOnlyFileDescriptor(missing).status(),
              StatusIs(absl::StatusCode::kNotFound, StartsWith(missing.ToString() + ": ")));
  EXPECT_THAT(
      backend_.OpenForWrite(FileUriOf("none/x")).status(),
      StatusIs(absl::StatusCode::kNotFound, StartsWith(FileUriOf("none/x").ToString() + ": ")));
  // `FileExists` uses its own fixed wording, with no errno text.
  EXPECT_THAT(backend_.FileExists(missing),
              StatusIs(absl::StatusCode::kNotFound, missing.ToString() + " not found"));
}

TEST_F(PosixBackendTest, DirectoryOperations) {
  const Uri a = FileUriOf("a");
  // Creating an existing directory is AlreadyExists in the "<uri> <path>: <errno text>" form; a
  // missing parent is NotFound, because only one level is made.
  ASSERT_TRUE(backend_.CreateDirectory(a).ok());
  EXPECT_THAT(backend_.CreateDirectory(a),
              StatusIs(absl::StatusCode::kAlreadyExists,
                       absl::StrCat(a.ToString(), " ", dir_.Join("a"), ": ", strerror(EEXIST))));
  EXPECT_THAT(backend_.CreateDirectory(FileUriOf("none/b")),
              StatusIs(absl::StatusCode::kNotFound, _));
  // `IsDirectory` is not among `PosixBackend`'s overrides, so the base `Backend` version is
  // checked here against real directories.
  EXPECT_TRUE(backend_.IsDirectory(a).ok());

  WriteFileOrDie(dir_.Join("a/f"), "");
  // A directory that still holds `f` cannot be removed: FailedPrecondition.
  EXPECT_THAT(backend_.DeleteDirectory(a), StatusIs(absl::StatusCode::kFailedPrecondition, _));
  EXPECT_THAT(backend_.IsDirectory(FileUriOf("a/f")),
              StatusIs(absl::StatusCode::kFailedPrecondition, "Not a directory"));
  ASSERT_TRUE(backend_.DeleteFile(FileUriOf("a/f")).ok());
  EXPECT_TRUE(backend_.DeleteDirectory(a).ok());
  EXPECT_THAT(backend_.DeleteFile(FileUriOf("a/f")), StatusIs(absl::StatusCode::kNotFound, _));
}

TEST_F(PosixBackendTest, RecursiveDefaultsWorkOnDisk) {
  // `RecursivelyCreateDirectory`, `GetMatchingPaths` and `DeleteRecursively` also come from the
  // base `Backend`; this call makes three levels at once.
  ASSERT_TRUE(backend_.RecursivelyCreateDirectory(FileUriOf("r/s/t")).ok());
  WriteFileOrDie(dir_.Join("r/s/t/f"), "x");
  WriteFileOrDie(dir_.Join("r/g"), "y");
  absl::StatusOr<std::vector<Uri>> matching = backend_.GetMatchingPaths(FileUriOf("r"), "/*/*/f");
  ASSERT_TRUE(matching.ok());
  ASSERT_EQ(matching->size(), 1u);
  EXPECT_EQ((*matching)[0].Path(), dir_.Join("r/s/t/f"));
  // Both counts start at -1, so a 0 shows the call wrote them and left nothing undeleted.
  int64_t files = -1, dirs = -1;
  EXPECT_TRUE(backend_.DeleteRecursively(FileUriOf("r"), &files, &dirs).ok());
  EXPECT_EQ(files, 0);
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(access(dir_.Join("r").c_str(), F_OK), -1);
}

TEST_F(PosixBackendTest, GetChildren) {
  ASSERT_TRUE(backend_.CreateDirectory(FileUriOf("d")).ok());
  absl::StatusOr<std::vector<Uri>> children = backend_.GetChildren(FileUriOf("d"));
  ASSERT_TRUE(children.ok());
  EXPECT_THAT(*children, IsEmpty());

  WriteFileOrDie(dir_.Join("d/a b"), "");
  ASSERT_TRUE(backend_.CreateDirectory(FileUriOf("d/sub")).ok());
  // The trailing slash is accepted. Child URIs have no empty segment, and the space comes back
  // escaped as %20. Order is left unchecked because it is the system's listing order.
  children = backend_.GetChildren(Parse(absl::StrCat("file:", dir_.path(), "/d/")));
  ASSERT_TRUE(children.ok());
  std::vector<std::string> texts;
  for (const Uri& child : *children) texts.push_back(child.ToString());
  EXPECT_THAT(texts, UnorderedElementsAre(absl::StrCat("file:", dir_.path(), "/d/a%20b"),
                                          absl::StrCat("file:", dir_.path(), "/d/sub")));
  EXPECT_THAT(backend_.GetChildren(FileUriOf("none")).status(),
              StatusIs(absl::StatusCode::kNotFound, _));
}

TEST_F(PosixBackendTest, StatGivesWholeSecondsInNanoseconds) {
  WriteFileOrDie(dir_.Join("t"), "abc");
  // Both timestamps are 12.7 s; the second array entry is the modification time.
  const struct timespec times[2] = {{12, 700000000}, {12, 700000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Join("t").c_str(), times, 0), 0);
  absl::StatusOr<FileStatistics> stat = backend_.Stat(FileUriOf("t"));
  ASSERT_TRUE(stat.ok());
  // 12.7 s loses its 0.7: 12 s times 10^9 gives 12000000000 ns.
  EXPECT_EQ(stat->modification_time_ns, 12000000000);
  EXPECT_EQ(stat->size, 3u);
  EXPECT_FALSE(stat->is_directory);
  EXPECT_TRUE(backend_.Stat(FileUriOf(""))->is_directory);

  // Even 999999999 ns is dropped: 1700000000 s becomes 1700000000000000000 ns.
  const struct timespec recent[2] = {{1700000000, 1}, {1700000000, 999999999}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Join("t").c_str(), recent, 0), 0);
  EXPECT_EQ(backend_.Stat(FileUriOf("t"))->modification_time_ns, 1700000000000000000);
}

TEST_F(PosixBackendTest, SequentialReadAndBackup) {
  WriteFileOrDie(dir_.Join("four"), "abcd");
  absl::StatusOr<std::unique_ptr<InputStream>> stream = backend_.OpenForRead(FileUriOf("four"));
  ASSERT_TRUE(stream.ok());
  char scratch[10];
  absl::string_view read;
  // A zero-byte read succeeds with an empty result because the read loop never runs.
  EXPECT_TRUE((*stream)->Read(0, &read, scratch).ok());
  EXPECT_TRUE(read.empty());
  ASSERT_TRUE((*stream)->Read(3, &read, scratch).ok());
  EXPECT_EQ(read, "abc");
  // From position 3, backing up 2 leaves position 1, so the next read starts at 'b'.
  EXPECT_TRUE((*stream)->Backup(2).ok());
  // Asking for 10 bytes with only 3 left returns those three bytes together with OutOfRange.
  EXPECT_THAT((*stream)->Read(10, &read, scratch),
              StatusIs(absl::StatusCode::kOutOfRange, "Read fewer bytes than requested"));
  EXPECT_EQ(read, "bcd");

  absl::StatusOr<std::unique_ptr<InputStream>> again = backend_.OpenForRead(FileUriOf("four"));
  ASSERT_TRUE((*again)->Read(3, &read, scratch).ok());
  // Backing up 5 after reading 3 fails and rewinds, which the next read of "ab" from offset 0
  // confirms.
  EXPECT_THAT((*again)->Backup(5),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Attemped to back up 5 bytes after reading only 3 bytes"));
  ASSERT_TRUE((*again)->Read(2, &read, scratch).ok());
  EXPECT_EQ(read, "ab");
}

TEST_F(PosixBackendTest, ReadErrorIsNotTheEndOfTheStream) {
  ASSERT_TRUE(backend_.CreateDirectory(FileUriOf("dir")).ok());
  absl::StatusOr<std::unique_ptr<InputStream>> stream = backend_.OpenForRead(FileUriOf("dir"));
  ASSERT_TRUE(stream.ok()) << stream.status();  // the C library opens a directory for reading
  char scratch[8];
  absl::string_view read;
  // fread on a directory fails with EISDIR, which becomes FailedPrecondition rather than the
  // OutOfRange of a real end. `ReadInputStreamToString` therefore reports the error instead of
  // returning empty contents.
  EXPECT_THAT((*stream)->Read(8, &read, scratch),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       absl::StrCat("Failed read: ", strerror(EISDIR))));
  EXPECT_THAT(ReadInputStreamToString(*backend_.OpenForRead(FileUriOf("dir"))).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, _));
}

TEST_F(PosixBackendTest, RandomAccessRead) {
  WriteFileOrDie(dir_.Join("r"), "0123456789");
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> file =
      backend_.OpenForRandomRead(FileUriOf("r"));
  ASSERT_TRUE(file.ok());
  // The size is fixed when the file is opened.
  EXPECT_EQ(*(*file)->size(), 10u);
  char scratch[8];
  absl::string_view read;
  ASSERT_TRUE((*file)->Read(2, 3, &read, scratch).ok());
  EXPECT_EQ(read, "234");
  // Offset 7 for 8 bytes gets "789" and then reaches the end: the partial bytes come back with
  // OutOfRange.
  EXPECT_THAT((*file)->Read(7, 8, &read, scratch),
              StatusIs(absl::StatusCode::kOutOfRange, "Read fewer bytes than requested"));
  EXPECT_EQ(read, "789");
  // An offset past the end reads nothing and is also OutOfRange.
  EXPECT_THAT((*file)->Read(20, 1, &read, scratch), StatusIs(absl::StatusCode::kOutOfRange, _));
  EXPECT_TRUE(read.empty());
}

TEST_F(PosixBackendTest, OutputStreams) {
  const Uri uri = FileUriOf("out");
  {
    absl::StatusOr<std::unique_ptr<OutputStream>> out = backend_.OpenForWrite(uri);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->Append("hello ").ok());
    ASSERT_TRUE((*out)->Sync().ok());
    ASSERT_TRUE((*out)->Close().ok());
  }
  {
    absl::StatusOr<std::unique_ptr<OutputStream>> out = backend_.OpenForAppend(uri);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->Append("world").ok());
    // Destroyed without Close: flushed and closed.
  }
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("out")), "hello world");
  {
    // Opening for write and closing with no data truncates the file to empty.
    absl::StatusOr<std::unique_ptr<OutputStream>> out = backend_.OpenForWrite(uri);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->Close().ok());
  }
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("out")), "");
}

TEST_F(PosixBackendTest, RenameFile) {
  WriteFileOrDie(dir_.Join("from"), "v");
  ASSERT_TRUE(backend_.RenameFile(FileUriOf("from"), FileUriOf("to")).ok());
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("to")), "v");
  // The second rename finds no source: NotFound, with the source URI leading the message.
  EXPECT_THAT(backend_.RenameFile(FileUriOf("from"), FileUriOf("to")),
              StatusIs(absl::StatusCode::kNotFound, StartsWith(FileUriOf("from").ToString())));
}

TEST_F(PosixBackendTest, ThroughTheStorage) {
  std::unique_ptr<FileStorage> storage = FileStorage::Create();
  ASSERT_TRUE(
      storage->RegisterBackend(PosixBackend::kDefaultName, std::make_unique<PosixBackend>()).ok());
  // The scheme is already taken, so registration fails even with a fresh backend.
  EXPECT_THAT(storage->RegisterBackend("file", std::make_unique<PosixBackend>()),
              StatusIs(absl::StatusCode::kAlreadyExists, "Factory for file already registered"));
  // The free helpers reach the backend through the URI's scheme.
  ASSERT_TRUE(WriteStringToFile(*storage, FileUriOf("s"), "stored").ok());
  absl::StatusOr<std::string> read = ReadFileToString(*storage, FileUriOf("s"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "stored");
}

}  // namespace
}  // namespace backends
}  // namespace podvault
