/*
 * Exercises the local disk driver through the generic file API: its registration as the default
 * factory, whole-file and buffered I/O, open modes and options, reads, writes, seeks, stat, glob
 * matching, file-system figures, rename, delete, status changes and the legacy creation calls.
 * Each test builds its files inside a fresh TempDirectory. Most checks test both the status code
 * and that the status message names the path involved. Tests that depend on being refused
 * permission skip when run as root, and they give the owner full access back at the end.
 */
#include "file/localfile/localfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filelineiter.h"
#include "file/base/filestat.h"
#include "file/base/filesystem.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "file/base/outputbuffer.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/temp_directory.h"

namespace file {
namespace localfile {
namespace {

using ::podvault_testing::TempDirectory;
using ::podvault_testing::WriteFileOrDie;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An empty `message_part` matches any message, because every string contains the empty string; the
// reads that must succeed use that form.
MATCHER_P2(StatusIs, code, message_part, "") {
  return arg.code() == code && absl::StrContains(arg.message(), message_part);
}

// Opens `path` or fails the test; the file is closed when the pointer goes.
struct FileCloserForTest {
  // Close errors are dropped so a test never fails on teardown; a null pointer never gets here,
  // because unique_ptr calls its deleter only for a non-null pointer.
  void operator()(File* f) const { f->Close(Defaults()).IgnoreError(); }
};
using FilePtr = std::unique_ptr<File, FileCloserForTest>;

// A failed open is only a non-fatal failure, so the caller gets back whatever Open stored in `f`,
// which is null when it stored nothing; Modes checks this with ASSERT_NE before using the file.
FilePtr OpenOrFail(const std::string& path, absl::string_view mode,
                   const Options& options = Defaults()) {
  File* f = nullptr;
  const absl::Status status = Open(path, mode, &f, options);
  EXPECT_TRUE(status.ok()) << status;
  return FilePtr(f);
}

// A failed read only marks the test failed, and `out` is returned as it stands.
std::string ReadAll(File* f) {
  std::string out;
  EXPECT_TRUE(ReadFileToString(f, &out, Defaults()).ok());
  return out;
}

// An effective uid of 0 is not stopped by directory permission bits, so the permission-denied
// checks would see no error.
bool RunningAsRoot() { return geteuid() == 0; }

// ----- Registration -----

TEST(LocalFileRegistrationTest, IsTheDefaultDriverForDiskAndRelativePaths) {
  // The default factory must be the local driver itself, not just some registered factory.
  FileFactory* local = FileFactory::GetDefaultFactory();
  ASSERT_NE(local, nullptr);
  EXPECT_NE(dynamic_cast<LocalFileFactory*>(local), nullptr);
  // "/memfilex/a" shares its first letters with "/memfile/" but names a different top directory,
  // so it must still go to the local driver, as relative paths do.
  for (absl::string_view path : {"/tmp/x", "relative/path", "/memfilex/a"}) {
    FileFactory* found = nullptr;
    ASSERT_TRUE(FileFactory::Find(path, &found, Defaults()).ok()) << path;
    EXPECT_EQ(found, local) << path;
  }
  // Only a real "/memfile/" path is handed to a different factory.
  FileFactory* memfile = nullptr;
  ASSERT_TRUE(FileFactory::Find("/memfile/x", &memfile, Defaults()).ok());
  EXPECT_NE(memfile, local);
}

// ----- Whole files and buffered I/O -----

TEST(LocalFileTest, SetContentsAndGetContentsRoundTrip) {
  TempDirectory dir;
  // Several read pieces long, with every byte value in it.
  std::string big;
  // 9 MiB plus 3 bytes. Because 7 is odd and so coprime with 256, `i * 7` cast to char runs
  // through all 256 byte values, and the 3 extra bytes leave a short last piece.
  for (int i = 0; i < (9 << 20) + 3; ++i) big.push_back(static_cast<char>(i * 7));
  // Cases: an empty file, four bytes with a NUL in the middle (given an explicit length so the NUL
  // is kept), and the big buffer.
  for (const std::string& contents : {std::string(), std::string("a\0b\n", 4), big}) {
    const std::string path = dir.Join("round_trip");
    ASSERT_TRUE(SetContents(path, contents, Defaults()).ok());
    std::string back;
    ASSERT_TRUE(GetContents(path, &back, Defaults()).ok());
    EXPECT_EQ(back.size(), contents.size());
    // The comparison goes through EXPECT_TRUE, so a mismatch does not print two 9 MB strings.
    EXPECT_TRUE(back == contents);
    // The same file read again through the Cord overload.
    absl::Cord cord;
    ASSERT_TRUE(GetContents(path, &cord, Defaults()).ok());
    EXPECT_TRUE(cord == contents);
  }
  // Every case wrote the same path, so the file now holds only the last case; its size on disk
  // matching the big buffer shows SetContents replaces the file rather than appending to it.
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(dir.Join("round_trip")).size(), big.size());
}

// Files under /proc report a size of zero, so a reader that stopped at the reported size would
// return nothing; finding "Name:" shows the contents were read to the end.
TEST(LocalFileTest, KernelFilesWithoutASizeAreReadToTheEnd) {
  std::string status;
  ASSERT_TRUE(GetContents("/proc/self/status", &status, Defaults()).ok());
  EXPECT_THAT(status, HasSubstr("Name:"));
  absl::Cord cord;
  ASSERT_TRUE(GetContents("/proc/self/status", &cord, Defaults()).ok());
  EXPECT_THAT(std::string(cord), HasSubstr("Name:"));
}

TEST(LocalFileTest, LineIteratorReadsWhatOutputBufferWrote) {
  TempDirectory dir;
  const std::string path = dir.Join("lines.txt");
  // Write returns how many bytes it took, compared here against the full length.
  OutputBuffer* out = OutputBuffer::OpenWithOptions(path, "w", OutputBufferOptions());
  ASSERT_NE(out, nullptr);
  const std::string text = "first\nsecond\n\nlast without a line feed";
  EXPECT_EQ(out->Write(text.data(), text.size()), static_cast<int64_t>(text.size()));
  // The buffer is closed before the iterator opens the file, so everything written is in the file
  // when it is read.
  ASSERT_TRUE(out->CloseFile());
  delete out;

  std::vector<std::string> lines;
  // A default-constructed FileLineIterator is the end sentinel.
  FileLineIterator it(path, 0), end;
  for (; it != end; ++it) lines.push_back(*it);
  // The status is checked after the loop, so an I/O error that ended the iteration early is not
  // taken for the end of the file.
  EXPECT_TRUE(it.status().ok()) << it.status();
  // Lines come without their line feed; the two line feeds in a row give an empty line, and the
  // last text counts as a line even though no line feed ends it.
  EXPECT_THAT(lines, ElementsAre("first", "second", "", "last without a line feed"));
}

// ----- Open modes and options -----

TEST(LocalFileOpenTest, Modes) {
  TempDirectory dir;
  const std::string path = dir.Join("f");
  struct Case {
    const char* mode;
    const char* written;    // what the file holds after writing "XY" at the start position
    const char* read_back;  // what reading from the start gives
  };
  // Every case starts from "abcd". The "w" modes truncate, leaving only "XY"; "a" modes write at
  // the end whatever the position; "r+" overwrites the first two bytes in place. An empty
  // `read_back` marks the write-only modes, where reading must fail.
  for (const Case& c : std::vector<Case>{{"w", "XY", ""},
                                         {"wb", "XY", ""},
                                         {"w+", "XY", "XY"},
                                         {"a", "abcdXY", ""},
                                         {"a+", "abcdXY", "abcdXY"},
                                         {"r+", "XYcd", "XYcd"},
                                         {"rb+", "XYcd", "XYcd"}}) {
    SCOPED_TRACE(c.mode);
    // Rewritten for each case, because the case before changed the file.
    WriteFileOrDie(path, "abcd");
    FilePtr f = OpenOrFail(path, c.mode);
    ASSERT_NE(f, nullptr);
    int64_t written = 0;
    ASSERT_TRUE(f->Write(absl::Cord("XY"), &written, Defaults()).ok());
    EXPECT_EQ(written, 2);
    // For "a+" this shows the read position can go back to the start, even though writes still
    // land at the end.
    ASSERT_TRUE(f->Seek(0, Defaults()).ok());
    absl::Cord back;
    // PartialRead lets a read of fewer than the 100 requested bytes succeed instead of returning
    // OUT_OF_RANGE.
    const absl::Status read = f->Read(&back, 100, PartialRead());
    // Write-only modes refuse the read with FAILED_PRECONDITION.
    if (std::string(c.read_back).empty()) {
      EXPECT_EQ(read.code(), absl::StatusCode::kFailedPrecondition) << read;
    } else {
      EXPECT_TRUE(read.ok()) << read;
      EXPECT_EQ(std::string(back), c.read_back);
    }
    // Closes the file before the bytes on disk are compared.
    f.reset();
    EXPECT_EQ(podvault_testing::ReadFileOrMissing(path), c.written);
  }
}

TEST(LocalFileOpenTest, AppendingFilesStartAtTheirEnd) {
  TempDirectory dir;
  const std::string path = dir.Join("log");
  WriteFileOrDie(path, "12345");
  FilePtr f = OpenOrFail(path, "a");
  // The -1 start value shows that Tell really stored the position.
  int64_t position = -1;
  ASSERT_TRUE(f->Tell(&position, Defaults()).ok());
  // An appending file starts at its end, which is 5 here, the length of "12345".
  EXPECT_EQ(position, 5);
  int64_t written = 0;
  // A positioned write cannot be honoured on a file that only appends, so it is refused, and the
  // message names the path.
  EXPECT_THAT(f->PWrite(0, absl::Cord("x"), &written, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition, path));
  // On failure the written count is set to -1, not left as it was.
  EXPECT_EQ(written, -1);
}

TEST(LocalFileOpenTest, Failures) {
  TempDirectory dir;
  const std::string existing = dir.Join("existing");
  WriteFileOrDie(existing, "x");
  struct Case {
    std::string path;
    const char* mode;
    Options options;
    absl::StatusCode code;
  };
  // With no_overwrite, opening an existing file for writing or appending fails instead of
  // truncating it or writing onto it.
  Options exclusive;
  exclusive.mutable_open_file()->set_no_overwrite(true);
  // A missing file or missing parent directory gives NOT_FOUND; an exclusive open of an existing
  // file gives ALREADY_EXISTS; a directory or a path below a regular file gives
  // FAILED_PRECONDITION; any malformed mode gives INVALID_ARGUMENT; the last case opens normally.
  for (const Case& c : std::vector<Case>{
           {dir.Join("missing"), "r", Defaults(), absl::StatusCode::kNotFound},
           {dir.Join("missing"), "r+", Defaults(), absl::StatusCode::kNotFound},
           {dir.Join("no/such/dir"), "w", Defaults(), absl::StatusCode::kNotFound},
           {existing, "w", exclusive, absl::StatusCode::kAlreadyExists},
           {existing, "a", exclusive, absl::StatusCode::kAlreadyExists},
           {dir.path(), "r", Defaults(), absl::StatusCode::kFailedPrecondition},
           {existing + "/below", "w", Defaults(), absl::StatusCode::kFailedPrecondition},
           {existing, "rw", Defaults(), absl::StatusCode::kInvalidArgument},
           {existing, "r++", Defaults(), absl::StatusCode::kInvalidArgument},
           {existing, "x", Defaults(), absl::StatusCode::kInvalidArgument},
           {existing, "", Defaults(), absl::StatusCode::kInvalidArgument},
           {existing, "r", ImmutableAfterClose(), absl::StatusCode::kOk},
       }) {
    SCOPED_TRACE(absl::StrCat(c.path, " ", c.mode));
    File* f = nullptr;
    const absl::Status status = Open(c.path, c.mode, &f, c.options);
    // Compared as codes so that kOk can sit in the same table as the failures.
    EXPECT_EQ(status.code(), c.code) << status;
    if (status.ok()) {
      EXPECT_NE(f, nullptr);
      // A file that was only read is closed without being made immutable.
      EXPECT_THAT(f->Close(ImmutableAfterClose()),
                  StatusIs(absl::StatusCode::kUnimplemented, c.path));
    } else {
      // A failed Open leaves the output pointer null.
      EXPECT_EQ(f, nullptr);
      // Every failure message carries the path.
      EXPECT_THAT(std::string(status.message()), HasSubstr(c.path));
    }
  }
  // The exclusive open left the existing file alone.
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(existing), "x");
}

TEST(LocalFileOpenTest, PathsWithNulAreRefused) {
  TempDirectory dir;
  WriteFileOrDie(dir.Join("a"), "x");
  // A C string would stop at the NUL and name ".../a", which exists, so each call must refuse the
  // whole path instead of acting on "a".
  const std::string path = dir.Join(std::string("a\0b", 3));
  File* f = nullptr;
  EXPECT_EQ(Open(path, "r", &f, Defaults()).code(), absl::StatusCode::kInvalidArgument);
  // The cast picks the FileStat overload of Stat for the null pointer.
  EXPECT_EQ(Stat(path, static_cast<FileStat*>(nullptr), Defaults()).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(Delete(path, Defaults()).code(), absl::StatusCode::kInvalidArgument);
  // Neither Open, Stat nor Delete touched "a".
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(dir.Join("a")), "x");
}

TEST(LocalFileOpenTest, CreationModeSetsThePermissions) {
  TempDirectory dir;
  // With a known mask, the plain file's expected 0644 is its default mode with the group and other
  // write bits masked off; CreationMode(0600) keeps none of those bits, so the mask leaves it at
  // 0600.
  const mode_t old_mask = umask(022);
  const std::string path = dir.Join("private");
  // Calling reset at once closes the file; only its mode matters here.
  OpenOrFail(path, "w", CreationMode(0600)).reset();
  const std::string plain = dir.Join("plain");
  OpenOrFail(plain, "w").reset();
  // The old mask is restored before any assertion can end the test.
  umask(old_mask);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(plain.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(LocalFileOpenTest, NoWritePermissionIsPermissionDenied) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "running as root, which may write into any directory";
  }
  TempDirectory dir;
  const std::string locked = dir.Join("locked");
  // 0500 lets the owner list the directory but not create entries in it.
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  File* f = nullptr;
  const absl::Status status = Open(locked + "/new", "w", &f, Defaults());
  EXPECT_THAT(status, StatusIs(absl::StatusCode::kPermissionDenied, locked + "/new"));
  // Creating a directory there is refused with the same code as creating a file.
  EXPECT_EQ(CreateDir(locked + "/sub", Defaults()).code(), absl::StatusCode::kPermissionDenied);
  // Gives the owner write access back at the end.
  chmod(locked.c_str(), 0700);
}

// ----- Reading and writing -----

TEST(LocalFileReadTest, ShortReadsFollowTheFileApi) {
  TempDirectory dir;
  const std::string path = dir.Join("ten");
  WriteFileOrDie(path, "0123456789");
  FilePtr f = OpenOrFail(path, "r");
  absl::Cord out;
  // Reads bytes 0 to 3; the position moves to 4 and the end has not been reached.
  EXPECT_TRUE(f->Read(&out, 4, Defaults()).ok());
  EXPECT_FALSE(f->eof());
  // Fewer bytes than asked: they come with OUT_OF_RANGE, or OK when partial reads are allowed.
  EXPECT_THAT(f->Read(&out, 4, Defaults()), StatusIs(absl::StatusCode::kOk, ""));
  // At position 8 only 2 bytes are left; the message gives the requested count and the position,
  // and the 2 bytes are still added, as the check below shows.
  EXPECT_THAT(f->Read(&out, 4, Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "4 bytes requested at position 8"));
  EXPECT_EQ(std::string(out), "0123456789");
  EXPECT_TRUE(f->eof());
  // At the end not even one byte is left, so even PartialRead gives OUT_OF_RANGE.
  EXPECT_THAT(f->Read(&out, 1, PartialRead()), StatusIs(absl::StatusCode::kOutOfRange, path));
  EXPECT_EQ(f->Read(&out, -1, Defaults()).code(), absl::StatusCode::kInvalidArgument);

  absl::Cord positioned;
  // Bytes 2 to 4, "234"; PRead leaves the file position alone.
  EXPECT_TRUE(f->PRead(2, &positioned, 3, Defaults()).ok());
  // Only "89" lies from 8 on; it is still added even though the status is OUT_OF_RANGE.
  EXPECT_THAT(f->PRead(8, &positioned, 5, Defaults()),
              StatusIs(absl::StatusCode::kOutOfRange, "5 bytes requested at position 8"));
  // One byte, "9", lies at 9, which PartialRead accepts, so `positioned` becomes "234" + "89" +
  // "9".
  EXPECT_TRUE(f->PRead(9, &positioned, 5, PartialRead()).ok());
  EXPECT_EQ(std::string(positioned), "234899");
  // Offset 10 is the end, so no bytes are left and even a partial read fails.
  EXPECT_EQ(f->PRead(10, &positioned, 1, PartialRead()).code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(f->PRead(-1, &positioned, 1, Defaults()).code(), absl::StatusCode::kInvalidArgument);
  // A zero-length read succeeds even at a negative offset.
  EXPECT_TRUE(f->PRead(-1, &positioned, 0, Defaults()).ok());

  // The raw reads count the bytes, also near the end.
  char buffer[8];
  // The raw form returns the byte count: 8 asked for at offset 6, but only 4 exist.
  EXPECT_EQ(f->PRead(6, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // Size is the file's length, whatever the read position.
  EXPECT_EQ(f->Size(), 10);
}

TEST(LocalFileReadTest, SeekAndTell) {
  TempDirectory dir;
  const std::string path = dir.Join("f");
  WriteFileOrDie(path, "abc");
  FilePtr reader = OpenOrFail(path, "r");
  // Seeking exactly to the end is allowed and sets eof.
  EXPECT_TRUE(reader->Seek(3, Defaults()).ok());
  EXPECT_TRUE(reader->eof());
  // A file open only for reading may not seek past its end.
  EXPECT_EQ(reader->Seek(4, Defaults()).code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(reader->Seek(-1, Defaults()).code(), absl::StatusCode::kInvalidArgument);
  ASSERT_TRUE(reader->Seek(1, Defaults()).ok());
  int64_t position = -1;
  ASSERT_TRUE(reader->Tell(&position, Defaults()).ok());
  EXPECT_EQ(position, 1);

  // A writer may seek past the end; the gap reads as zero bytes.
  FilePtr writer = OpenOrFail(path, "r+");
  // Two bytes past the end of the 3-byte file.
  ASSERT_TRUE(writer->Seek(5, Defaults()).ok());
  // A null written count is accepted.
  ASSERT_TRUE(writer->Write(absl::Cord("z"), nullptr, Defaults()).ok());
  writer.reset();
  // Built with an explicit length of 6 so the two zero bytes at 3 and 4 are kept.
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(path), std::string("abc\0\0z", 6));
}

TEST(LocalFileWriteTest, PositionedWritesTruncateAndFlush) {
  TempDirectory dir;
  const std::string path = dir.Join("f");
  FilePtr f = OpenOrFail(path, "w+");
  int64_t written = 0;
  ASSERT_TRUE(f->Write(absl::Cord("hello world"), &written, Defaults()).ok());
  // Replaces "world" at offset 6, giving "hello WORLD".
  ASSERT_TRUE(f->PWrite(6, absl::Cord("WORLD"), &written, Defaults()).ok());
  EXPECT_EQ(written, 5);
  EXPECT_EQ(f->PWrite(-1, absl::Cord("x"), &written, Defaults()).code(),
            absl::StatusCode::kInvalidArgument);
  // Cutting to 5 bytes leaves "hello".
  ASSERT_TRUE(f->Truncate(5, Defaults()).ok());
  EXPECT_TRUE(f->Flush(Defaults()).ok());
  // The FromMachine flush option also succeeds on a local file.
  EXPECT_TRUE(f->Flush(FromMachine()).ok());
  EXPECT_EQ(f->Size(), 5);
  // The earlier Write moved the position to 11, past the truncated end, so ReadAll would find
  // nothing from there.
  ASSERT_TRUE(f->Seek(0, Defaults()).ok());
  EXPECT_EQ(ReadAll(f.get()), "hello");

  FilePtr reader = OpenOrFail(path, "r");
  // Writing to a read-only file fails with a message saying so.
  EXPECT_THAT(reader->Write(absl::Cord("x"), &written, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition, "not open for writing"));
  EXPECT_EQ(written, -1);
  // The failure is also kept on the file as its current error, with the path in the message, until
  // ClearError resets it.
  EXPECT_EQ(reader->GetCurrentErrorCode(), ErrorCode::kFailedPrecondition);
  EXPECT_THAT(reader->GetCurrentErrorMessage(), HasSubstr(path));
  reader->ClearError();
  EXPECT_EQ(reader->GetCurrentErrorCode(), ErrorCode::kNoError);
}

// ----- Stat, match, file systems -----

TEST(LocalFileStatTest, FileDirectoryAndMissingPath) {
  TempDirectory dir;
  const std::string path = dir.Join("f.txt");
  WriteFileOrDie(path, "12345");
  tech::file::StatProto stat;
  ASSERT_TRUE(Stat(path, &stat, Defaults()).ok());
  // Length 5 is the size of "12345".
  EXPECT_EQ(stat.length(), 5);
  EXPECT_EQ(stat.file_type(), tech::file::FILE);
  EXPECT_FALSE(stat.fifo());
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits take part; the type bits of st_mode are masked off.
  EXPECT_EQ(stat.mode(), info.st_mode & 0777);
  // Seconds and nanoseconds combine as seconds × 1000000000 + nanoseconds; a time of 1 s and 5 ns
  // gives 1000000005.
  EXPECT_EQ(stat.mtime_nsecs(),
            int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
  EXPECT_FALSE(stat.owner().empty());

  FileStat legacy;
  ASSERT_TRUE(Stat(dir.path(), &legacy, Defaults()).ok());
  EXPECT_TRUE(legacy.IsDirectory());
  EXPECT_TRUE(IsDirectory(dir.path(), Defaults()).ok());
  // A regular file gives FAILED_PRECONDITION, not NOT_FOUND, since the path exists.
  EXPECT_EQ(IsDirectory(path, Defaults()).code(), absl::StatusCode::kFailedPrecondition);
  // An error would turn into -1 through value_or.
  EXPECT_EQ(GetSize(path, Defaults()).value_or(-1), 5);

  const std::string missing = dir.Join("missing");
  // Missing paths give NOT_FOUND with the path in the message.
  EXPECT_THAT(Stat(missing, &stat, Defaults()),
              StatusIs(absl::StatusCode::kNotFound, missing));
  EXPECT_THAT(Exists(missing, Defaults()), StatusIs(absl::StatusCode::kNotFound, missing));
  EXPECT_TRUE(Exists(path, Defaults()).ok());
  EXPECT_TRUE(Readable(path, Defaults()).ok());
  EXPECT_EQ(Readable(missing, Defaults()).code(), absl::StatusCode::kNotFound);

  // Only the fields the mask asks for.
  ASSERT_TRUE(Stat(path, &stat, StatMask(tech::file::STAT_LENGTH)).ok());
  // The same proto filled with mode and owner above now has neither, so a masked Stat clears the
  // proto rather than keeping its earlier fields.
  EXPECT_TRUE(stat.has_length());
  EXPECT_FALSE(stat.has_mode());
  EXPECT_FALSE(stat.has_owner());
}

TEST(LocalFileMatchTest, StarDotTxtListsExactlyTheMatchingFilesSorted) {
  TempDirectory dir;
  // ".hidden.txt" is left out by default; "c.text" and "a.txt~" do not end in ".txt"; "sub/d.txt"
  // is not matched, because "*" does not cross a "/".
  for (const char* name : {"b.txt", "a.txt", "c.text", ".hidden.txt", "a.txt~", "z.txt"}) {
    WriteFileOrDie(dir.Join(name), "");
  }
  ASSERT_EQ(mkdir(dir.Join("sub").c_str(), 0700), 0);
  WriteFileOrDie(dir.Join("sub/d.txt"), "");
  std::vector<std::string> found;
  ASSERT_TRUE(Match(dir.Join("*.txt"), &found, Defaults()).ok());
  // Results come back sorted by name, although "b.txt" was made before "a.txt".
  EXPECT_THAT(found, ElementsAre(dir.Join("a.txt"), dir.Join("b.txt"), dir.Join("z.txt")));

  found.clear();
  ASSERT_TRUE(Match(dir.Join("*.txt"), &found, MatchMode(MATCH_DOT_FILES)).ok());
  // With dot files included, ".hidden.txt" sorts first, since "." comes before "a".
  EXPECT_THAT(found, ElementsAre(dir.Join(".hidden.txt"), dir.Join("a.txt"), dir.Join("b.txt"),
                                 dir.Join("z.txt")));
  found.clear();
  // A "*" in a directory part matches one directory level.
  ASSERT_TRUE(Match(dir.Join("*/d.*"), &found, Defaults()).ok());
  EXPECT_THAT(found, ElementsAre(dir.Join("sub/d.txt")));
  found.clear();
  // A directory that does not exist gives OK with no matches, unlike the unreadable directory in
  // the next test.
  ASSERT_TRUE(Match(dir.Join("none/*"), &found, Defaults()).ok());
  EXPECT_TRUE(found.empty());

  // The stat form reports each match with its status.
  std::vector<std::pair<std::string, FileStat>> stats;
  // Only "sub" starts with "s", and its status reports a directory.
  ASSERT_TRUE(MatchAndStat(dir.Join("s*"), &stats, Defaults()).ok());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_TRUE(stats[0].second.IsDirectory());
  int calls = 0;
  // Three files match, but setting `*stop` on the second call ends the walk, so the callback runs
  // exactly twice.
  ASSERT_TRUE(ForEachMatch(dir.Join("*.txt"), Defaults(),
                           [&](absl::string_view, absl::StatusOr<tech::file::StatProto> stat,
                               bool* stop) {
                             EXPECT_TRUE(stat.ok());
                             ++calls;
                             *stop = calls == 2;
                           })
                  .ok());
  EXPECT_EQ(calls, 2);

  // The legacy existence test is an escaped match.
  EXPECT_TRUE(File::ExistsWithOp(dir.Join("a.txt"), nullptr));
  // The "*" is taken literally, and no file is named "*.txt", so this is false although three
  // files match the pattern.
  EXPECT_FALSE(File::ExistsWithOp(dir.Join("*.txt"), nullptr));
}

TEST(LocalFileMatchTest, UnreadableDirectoryFailsTheMatch) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "running as root, which may read any directory";
  }
  TempDirectory dir;
  const std::string locked = dir.Join("locked");
  // 0300 lets the owner write and enter the directory but not list it, so reading its entries
  // fails.
  ASSERT_EQ(mkdir(locked.c_str(), 0300), 0);
  std::vector<std::string> found;
  EXPECT_THAT(Match(locked + "/*", &found, Defaults()),
              StatusIs(absl::StatusCode::kPermissionDenied, locked));
  Operation op;
  // The legacy form returns false and reports the code through the Operation.
  EXPECT_FALSE(File::MatchWithOp(locked + "/*", &found, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kPermissionDenied);
  // Gives the owner full access back at the end.
  chmod(locked.c_str(), 0700);
}

TEST(LocalFileFileSystemTest, FSStatAndStatfs) {
  TempDirectory dir;
  tech::file::FSStat fsstat;
  ASSERT_TRUE(FSStat(dir.path(), &fsstat, Defaults()).ok());
  EXPECT_GT(fsstat.capacity().low(), 0u);
  // Available and used space each stay within the capacity.
  EXPECT_LE(fsstat.available().low(), fsstat.capacity().low());
  EXPECT_LE(fsstat.used().low(), fsstat.capacity().low());
  int64_t capacity = 0, used = 0, available = 0;
  // The legacy form returns a bool and fills the three counts.
  ASSERT_TRUE(File::Statfs(dir.path(), &capacity, &used, &available));
  EXPECT_GT(capacity, 0);
  EXPECT_EQ(FSStat(dir.Join("missing"), &fsstat, Defaults()).code(),
            absl::StatusCode::kNotFound);
}

// ----- Rename, delete, directories -----

TEST(LocalFileRenameTest, OverwriteReplacesTheTargetAtomically) {
  TempDirectory dir;
  const std::string from = dir.Join("new");
  const std::string to = dir.Join("current");
  WriteFileOrDie(from, "new contents");
  WriteFileOrDie(to, "old contents");
  // A reader of the old target keeps reading it: the name moved to the new file in one step
  // instead of the old file being rewritten.
  FilePtr old_reader = OpenOrFail(to, "r");

  // Without Overwrite an existing target is refused, and both files keep their contents.
  EXPECT_THAT(Rename(from, to, Defaults()), StatusIs(absl::StatusCode::kAlreadyExists, to));
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(to), "old contents");
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(from), "new contents");

  // With Overwrite the target's name now refers to the new file and the source name is gone.
  ASSERT_TRUE(Rename(from, to, Overwrite()).ok());
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(to), "new contents");
  EXPECT_EQ(Exists(from, Defaults()).code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(ReadAll(old_reader.get()), "old contents");

  // A missing source gives NOT_FOUND, and the message names the source, not the target.
  EXPECT_THAT(Rename(dir.Join("missing"), dir.Join("x"), Defaults()),
              StatusIs(absl::StatusCode::kNotFound, dir.Join("missing")));
  // A target under another driver's path is refused, and the source stays where it was.
  EXPECT_EQ(Rename(to, "/memfile/stolen", Overwrite()).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(to), "new contents");
}

TEST(LocalFileDeleteTest, FilesEmptyDirectoriesAndTrees) {
  TempDirectory dir;
  const std::string top = dir.Join("top");
  // One call creates "top", "a" and "b".
  ASSERT_TRUE(RecursivelyCreateDir(top + "/a/b", Defaults()).ok());
  // Repeating it on a tree that exists already succeeds.
  EXPECT_TRUE(RecursivelyCreateDir(top + "/a/b", Defaults()).ok());
  // CreateDir, unlike the recursive form, refuses a directory that exists.
  EXPECT_EQ(CreateDir(top + "/a", Defaults()).code(), absl::StatusCode::kAlreadyExists);
  // CreateDir does not create missing parents.
  EXPECT_EQ(CreateDir(top + "/x/y", Defaults()).code(), absl::StatusCode::kNotFound);
  WriteFileOrDie(top + "/a/b/read_only", "r");
  // A read-only file inside the tree must still be removed by the recursive delete.
  ASSERT_EQ(chmod((top + "/a/b/read_only").c_str(), 0444), 0);
  // A dot file that must also be removed, though Match skips dot files by default.
  WriteFileOrDie(top + "/a/.dot", "d");
  // A link to a directory outside the tree: deleting the tree removes the link only.
  const std::string outside = dir.Join("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  WriteFileOrDie(outside + "/keep", "k");
  // The link lives inside the tree but points at the directory outside it.
  ASSERT_EQ(symlink(outside.c_str(), (top + "/link").c_str()), 0);

  // A directory with entries is not deleted; nothing in it is touched.
  EXPECT_THAT(Delete(top + "/a", Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition, top + "/a"));
  EXPECT_TRUE(Exists(top + "/a/b/read_only", Defaults()).ok());

  // The -1 start values show the counts were really written.
  int dirs_not_deleted = -1, files_not_deleted = -1;
  ASSERT_TRUE(RecursivelyDelete(top, &dirs_not_deleted, &files_not_deleted, Defaults()).ok());
  EXPECT_EQ(dirs_not_deleted, 0);
  EXPECT_EQ(files_not_deleted, 0);
  EXPECT_EQ(Exists(top, Defaults()).code(), absl::StatusCode::kNotFound);
  // The file outside survives, so the link was removed without being followed.
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(outside + "/keep"), "k");

  // Files and empty directories go with a plain Delete.
  WriteFileOrDie(dir.Join("file"), "");
  EXPECT_TRUE(Delete(dir.Join("file"), Defaults()).ok());
  EXPECT_TRUE(Delete(outside + "/keep", Defaults()).ok());
  EXPECT_TRUE(Delete(outside, Defaults()).ok());
  // Deleting the same file again gives NOT_FOUND with the path.
  EXPECT_THAT(Delete(dir.Join("file"), Defaults()),
              StatusIs(absl::StatusCode::kNotFound, dir.Join("file")));
}

TEST(LocalFileDeleteTest, DeleteDirRemovesOnlyEmptyDirectories) {
  TempDirectory dir;
  const std::string sub = dir.Join("sub");
  ASSERT_TRUE(CreateDir(sub, Defaults()).ok());
  WriteFileOrDie(dir.Join("file"), "");
  Operation op;
  // DeleteDir refuses a regular file and leaves it in place.
  EXPECT_FALSE(File::DeleteDirWithOp(dir.Join("file").c_str(), &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_TRUE(Exists(dir.Join("file"), Defaults()).ok());
  // The same Operation is reused; the empty directory is removed.
  EXPECT_TRUE(File::DeleteDirWithOp(sub.c_str(), &op));
  EXPECT_EQ(Exists(sub, Defaults()).code(), absl::StatusCode::kNotFound);
}

// ----- Changing a file's status -----

TEST(LocalFileSetStatTest, ModeTimesAndAttributes) {
  TempDirectory dir;
  const std::string path = dir.Join("f");
  WriteFileOrDie(path, "");
  tech::file::StatProto wanted;
  wanted.set_mode(0640);
  // 1234567890 seconds plus 5 nanoseconds; reading it back unchanged shows the nanoseconds are
  // kept.
  wanted.set_mtime_nsecs(int64_t{1234567890} * 1000000000 + 5);
  // Only the fields named in the mask are applied.
  ASSERT_TRUE(SetStat(path,
                      static_cast<tech::file::StatMask>(tech::file::STAT_MODE |
                                                        tech::file::STAT_MTIME_NSECS),
                      wanted, Defaults())
                  .ok());
  tech::file::StatProto stat;
  ASSERT_TRUE(Stat(path, &stat, Defaults()).ok());
  EXPECT_EQ(stat.mode(), 0640u);
  EXPECT_EQ(stat.mtime_nsecs(), wanted.mtime_nsecs());

  FileFactory* local = FileFactory::GetDefaultFactory();
  // SetMtime takes whole seconds: 1000 comes back as 1000 × 1000000000 nanoseconds.
  ASSERT_TRUE(local->SetMtime(path.c_str(), 1000));
  ASSERT_TRUE(Stat(path, &stat, Defaults()).ok());
  EXPECT_EQ(stat.mtime_nsecs(), int64_t{1000} * 1000000000);

  // Sticky is the one attribute local files have.
  ASSERT_TRUE(File::SetAttributes(path, kStickyAttribute));
  ASSERT_TRUE(Stat(path, &stat, Defaults()).ok());
  EXPECT_TRUE(stat.sticky());
  // Setting sticky leaves the permission bits at 0640; sticky is reported on its own.
  EXPECT_EQ(stat.mode(), 0640u);
  // Passing 0 clears sticky again.
  ASSERT_TRUE(File::SetAttributes(path, 0));
  ASSERT_TRUE(Stat(path, &stat, Defaults()).ok());
  EXPECT_FALSE(stat.sticky());
  // The immutable attribute is refused on local files.
  EXPECT_FALSE(File::SetAttributes(path, kImmutableAttribute));

  wanted.set_length(0);
  // Length cannot be set through SetStat.
  EXPECT_EQ(SetStat(path, tech::file::STAT_LENGTH, wanted, Defaults()).code(),
            absl::StatusCode::kUnimplemented);
  wanted.set_group("no-such-group-for-this-test");
  // A group name that does not exist is refused as an invalid argument.
  EXPECT_EQ(SetStat(path, tech::file::STAT_GROUP, wanted, Defaults()).code(),
            absl::StatusCode::kInvalidArgument);
  // A missing path gives NOT_FOUND even though `wanted` holds a valid mode.
  EXPECT_EQ(SetStat(dir.Join("missing"), tech::file::STAT_MODE, wanted, Defaults()).code(),
            absl::StatusCode::kNotFound);
}

// ----- Legacy opens -----

TEST(LocalFileLegacyTest, CreateWithPermissionsAndFailureRecord) {
  TempDirectory dir;
  const std::string path = dir.Join("legacy");
  // Permissions 0600 are passed directly, without a CreationMode option.
  File* f = FileFactory::LegacyCreateFullySpecified(path.c_str(), "w", kUnsetAttributes, 0600,
                                                    nullptr);
  ASSERT_NE(f, nullptr);
  // The raw Write returns the number of bytes it took.
  EXPECT_EQ(f->Write("abc", 3), 3);
  ASSERT_TRUE(f->Close(Defaults()).ok());
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Operation op;
  FileOpenOptions options;
  // The Operation gets the failure, because the legacy call only returns a pointer.
  options.set_operation(&op);
  // A failed legacy open returns null, and the reason is left in the Operation.
  EXPECT_EQ(FileFactory::LegacyCreateWithOptions(dir.Join("missing").c_str(), "r", options),
            nullptr);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kNotFound);
}

}  // namespace
}  // namespace localfile
}  // namespace file
