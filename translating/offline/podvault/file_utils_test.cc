/*
 * Checks the facade through its process-wide instance. It covers absolute paths and "file:" URIs
 * naming the same file, the refusal of relative or oddly spelled names, and how empty, missing and
 * descriptor-named files behave. It also covers how Unzip writes, refuses and cleans up. Archives
 * are written either by a helper from names and contents or byte by byte from raw entries whose
 * declared sizes and CRCs can be made false. The limit tests change the unzip flags under a
 * FlagSaver, which restores them at scope end, and rely on Unzip reading the flags on each call.
 */
#include "translating/offline/podvault/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"
#include "testing/podvault/zip_writer.h"

namespace translating {
namespace offline {
namespace podvault {
namespace {

using podvault_testing::CorruptFileOrDie;
using podvault_testing::Crc32;
using podvault_testing::Deflate;
using podvault_testing::RawZipBytes;
using podvault_testing::RawZipEntry;
using podvault_testing::TruthfulEntry;
using podvault_testing::ReadFileOrMissing;
using podvault_testing::StatusIs;
using podvault_testing::TempDirectory;
using podvault_testing::WriteFileOrDie;
using podvault_testing::WriteZipOrDie;
using podvault_testing::ZipEntry;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Uses lstat, so a symbolic link counts as existing even when dangling, and its target is not
// consulted.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  // Every test shares the singleton and so one storage.
  const FileUtils& utils() { return *FileUtils::GetInstance(); }
  TempDirectory dir_;
};

TEST_F(FileUtilsTest, PathsAndUrisNameTheSameFile) {
  WriteFileOrDie(dir_.Join("model.bin"), "weights");
  // The third spelling goes through a directory "sub" that was never created, so the ".." must be
  // resolved in the text before the backend opens anything.
  for (const std::string& name :
       {dir_.Join("model.bin"), absl::StrCat("file://", dir_.Join("model.bin")),
        absl::StrCat("file:", dir_.Join("sub/../model.bin"))}) {
    absl::StatusOr<std::vector<uint8_t>> bytes = utils().Read(name);
    ASSERT_TRUE(bytes.ok()) << name << ": " << bytes.status();
    EXPECT_EQ(AsString(*bytes), "weights") << name;
    absl::StatusOr<std::unique_ptr<::podvault::ReadOnlyMemoryRegion>> region =
        utils().ReadMemoryMap(name);
    ASSERT_TRUE(region.ok());
    EXPECT_EQ((*region)->length(), 7u);
  }
}

TEST_F(FileUtilsTest, RelativePathsAreRefused) {
  // "fd" lacks the colon, "file:" and "file:x" lack the slash, and "FILE:/x" differs in case, so
  // each is taken as a relative POSIX path.
  for (absl::string_view name : {"relative/model.bin", "fd", "file:", "FILE:/x", "file:x"}) {
    EXPECT_THAT(utils().Read(name).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."))
        << name;
    EXPECT_THAT(utils().ReadMemoryMap(name).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."))
        << name;
    bool is_directory = false;
    EXPECT_THAT(utils().Exists(name, &is_directory),
                StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."))
        << name;
  }
}

TEST_F(FileUtilsTest, EmptyPath) {
  bool is_directory = false;
  // Only Exists special-cases the empty text.
  EXPECT_THAT(utils().Exists("", &is_directory),
              StatusIs(absl::StatusCode::kNotFound, "Empty path or uri"));
  // For reading, the empty path names the root directory, which cannot be mapped.
  EXPECT_FALSE(utils().Read("").ok());
  EXPECT_FALSE(utils().ReadMemoryMap("").ok());
}

TEST_F(FileUtilsTest, ExistsSetsTheDirectoryFlag) {
  WriteFileOrDie(dir_.Join("f"), "x");
  bool is_directory = false;
  ASSERT_TRUE(utils().Exists(dir_.path(), &is_directory).ok());
  EXPECT_TRUE(is_directory);
  ASSERT_TRUE(utils().Exists(dir_.Join("f"), &is_directory).ok());
  EXPECT_FALSE(is_directory);
  // Set to true so that its unchanged value after the NotFound shows the flag is left untouched on
  // failure.
  is_directory = true;
  EXPECT_THAT(utils().Exists(dir_.Join("missing"), &is_directory),
              StatusIs(absl::StatusCode::kNotFound, _));
  EXPECT_TRUE(is_directory);
  // A null flag pointer is allowed and simply not written.
  EXPECT_TRUE(utils().Exists(dir_.Join("f"), nullptr).ok());
}

TEST_F(FileUtilsTest, EmptyAndMissingFiles) {
  WriteFileOrDie(dir_.Join("empty"), "");
  EXPECT_THAT(utils().Read(dir_.Join("empty")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, _));
  EXPECT_THAT(utils().ReadMemoryMap(dir_.Join("empty")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, _));
  EXPECT_THAT(utils().Read(dir_.Join("missing")).status(),
              StatusIs(absl::StatusCode::kNotFound, _));
}

TEST_F(FileUtilsTest, DescriptorUris) {
  WriteFileOrDie(dir_.Join("m"), "by descriptor");
  const int fd = open(dir_.Join("m").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  absl::StatusOr<std::vector<uint8_t>> bytes = utils().Read(absl::StrCat("fd:", fd));
  ASSERT_TRUE(bytes.ok()) << bytes.status();
  EXPECT_EQ(AsString(*bytes), "by descriptor");
  bool is_directory = true;
  EXPECT_TRUE(utils().Exists(absl::StrCat("fd:", fd), &is_directory).ok());
  EXPECT_FALSE(is_directory);
  // After both Read and Exists the descriptor is still open; closing it stays with the host, here
  // the test.
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the host's descriptor stays open";
  close(fd);
}

class UnzipTest : public FileUtilsTest {
 protected:
  // Writes an archive in the temporary directory and returns its path.
  std::string MakeZip(const std::vector<ZipEntry>& entries, bool compress = true) {
    // The counter is bumped before use, so each archive in a test gets a fresh name; loops also
    // reuse it for unique output directories.
    const std::string path = dir_.Join(absl::StrCat("archive", ++archives_, ".zip"));
    WriteZipOrDie(path, entries, compress);
    return path;
  }
  std::string IllegalPath(absl::string_view entry, absl::string_view zip) {
    return absl::StrCat("Illegal zip path ", entry, " in zip file ", zip,
                        ". Directory traversal is not allowed.");
  }
  // Writes an archive laid down byte by byte and returns its path.
  std::string MakeRawZip(const std::vector<RawZipEntry>& entries) {
    const std::string path = dir_.Join(absl::StrCat("raw", ++archives_, ".zip"));
    WriteFileOrDie(path, RawZipBytes(entries));
    return path;
  }
  int archives_ = 0;
};

TEST_F(UnzipTest, WritesNestedEntriesAndListsDirectories) {
  const std::string zip =
      MakeZip({{"a/", ""}, {"a/b/c.txt", "deep"}, {"top.txt", "top"}, {"a//d/./e", "e"}});
  const std::string out = dir_.Join("out/pkg");
  absl::StatusOr<std::vector<std::string>> names = utils().Unzip(zip, out);
  ASSERT_TRUE(names.ok()) << names.status();
  // Names come back exactly as stored, unnormalized, while the file for "a//d/./e" lands at a/d/e.
  // The missing out/pkg is created along with its parent.
  EXPECT_THAT(*names, ElementsAre("a/", "a/b/c.txt", "top.txt", "a//d/./e"));
  EXPECT_EQ(ReadFileOrMissing(out + "/a/b/c.txt"), "deep");
  EXPECT_EQ(ReadFileOrMissing(out + "/top.txt"), "top");
  EXPECT_EQ(ReadFileOrMissing(out + "/a/d/e"), "e");
}

TEST_F(UnzipTest, AcceptsFileUrisAndReplacesExistingFiles) {
  const std::string zip = MakeZip({{"f", "new"}}, /*compress=*/false);
  const std::string out = dir_.Join("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  WriteFileOrDie(out + "/f", "old and longer");
  absl::StatusOr<std::vector<std::string>> names =
      utils().Unzip(absl::StrCat("file:", zip), absl::StrCat("file:", out));
  ASSERT_TRUE(names.ok()) << names.status();
  // "new" replaces the longer old text with no tail left over, which shows that the existing file
  // is truncated rather than overwritten in place.
  EXPECT_EQ(ReadFileOrMissing(out + "/f"), "new");
}

TEST_F(UnzipTest, RefusesTraversalAfterWritingTheEntriesBefore) {
  // "notes..txt" shows that any ".." in a name is refused, even inside an ordinary file name. Each
  // bad entry comes after ok.txt, which is already written when the refusal happens.
  for (absl::string_view bad : {"../x", "a/../x", "/etc/x", "notes..txt", "a/.."}) {
    const std::string zip = MakeZip({{"ok.txt", "ok"}, {std::string(bad), "evil"}});
    const std::string out = dir_.Join(absl::StrCat("out", archives_));
    EXPECT_THAT(utils().Unzip(zip, out).status(),
                StatusIs(absl::StatusCode::kInternal, IllegalPath(bad, zip)))
        << bad;
    EXPECT_EQ(ReadFileOrMissing(out + "/ok.txt"), "ok") << bad;
    // Nothing escaped into the test directory itself.
    EXPECT_FALSE(Exists(dir_.Join("x"))) << bad;
  }
}

// A name too long for the entry buffer is refused, not cut: cut after 1024 bytes this one would
// end in '/' and pass for a directory, and the file would silently be missing.
TEST_F(UnzipTest, RefusesOverlongEntryNames) {
  // Grows in two-byte steps to 1400 bytes, then adds the one-byte file name, 1401 bytes in all.
  std::string long_name;
  while (long_name.size() < 1400) long_name += "d/";
  long_name += "f";
  const std::string zip = MakeZip({{"ok.txt", "ok"}, {long_name, "data"}});
  const std::string out = dir_.Join("out");
  EXPECT_THAT(utils().Unzip(zip, out).status(),
              StatusIs(absl::StatusCode::kInternal,
                       absl::StrCat("Zip entry name longer than 1023 bytes in zip file ", zip,
                                    ".")));
  // The entry before the overlong one was already extracted and stays.
  EXPECT_EQ(ReadFileOrMissing(out + "/ok.txt"), "ok");
}

TEST_F(UnzipTest, RefusesASymlinkedDestination) {
  const std::string real = dir_.Join("real");
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink(real.c_str(), dir_.Join("link").c_str()), 0);
  const std::string zip = MakeZip({{"f", "x"}});
  EXPECT_THAT(utils().Unzip(zip, dir_.Join("link")).status(),
              StatusIs(absl::StatusCode::kInternal, ::testing::HasSubstr("symbolic link")));
  EXPECT_FALSE(Exists(real + "/f"));
  // With a trailing slash, path lookup resolves the link itself, so this spelling is checked as
  // well.
  EXPECT_THAT(utils().Unzip(zip, dir_.Join("link/")).status(),
              StatusIs(absl::StatusCode::kInternal, ::testing::HasSubstr("symbolic link")));
  EXPECT_FALSE(Exists(real + "/f"));
}

TEST_F(UnzipTest, NeverFollowsALinkBelowTheDestination) {
  const std::string outside = dir_.Join("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteFileOrDie(outside + "/victim", "precious");
  const std::string out = dir_.Join("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_EQ(symlink(outside.c_str(), (out + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (out + "/filelink").c_str()), 0);

  // The first three would write through a link to a directory or a file outside; the fourth also
  // contains "..". Any refusal, by whichever check, is enough here.
  for (absl::string_view entry : {"dirlink/x", "dirlink/victim", "filelink", "a/../filelink"}) {
    const std::string zip = MakeZip({{std::string(entry), "overwritten"}});
    EXPECT_THAT(utils().Unzip(zip, out).status(), StatusIs(absl::StatusCode::kInternal, _))
        << entry;
  }
  EXPECT_EQ(ReadFileOrMissing(outside + "/victim"), "precious");
  EXPECT_FALSE(Exists(outside + "/x"));
  // A fresh archive with a plain entry through the directory link pins the exact message of the
  // symbolic-link refusal.
  const std::string zip = MakeZip({{"dirlink/x", "y"}});
  EXPECT_THAT(utils().Unzip(zip, out).status(),
              StatusIs(absl::StatusCode::kInternal,
                       absl::StrCat("Illegal zip path dirlink/x in zip file ", zip,
                                    ". Symbolic links are not followed.")));
}

TEST_F(UnzipTest, CorruptedEntryFailsAndLeavesNoFile) {
  const std::string zip =
      MakeZip({{"good.txt", "fine"}, {"new/dir/bad.txt", "CORRUPTED-CONTENT"}, {"later.txt", "l"}},
              /*compress=*/false);
  // Stored uncompressed, so the marker text appears literally in the archive and the corruption
  // hits the entry's data.
  CorruptFileOrDie(zip, "CORRUPTED-CONTENT");
  const std::string out = dir_.Join("out");
  EXPECT_THAT(
      utils().Unzip(zip, out).status(),
      StatusIs(absl::StatusCode::kInternal,
               absl::StrCat("Could not extract entry new/dir/bad.txt in zip file ", zip, ".")));
  EXPECT_EQ(ReadFileOrMissing(out + "/good.txt"), "fine");
  EXPECT_FALSE(Exists(out + "/new/dir/bad.txt"));
  EXPECT_FALSE(Exists(out + "/new")) << "directories made for the failed entry are removed";
  // Extraction stops at the failed entry, so the entry after it is never written.
  EXPECT_FALSE(Exists(out + "/later.txt"));
}

TEST_F(UnzipTest, OrdinaryPackageUnpacksByteForByte) {
  // A fixed seed keeps the 300000 pseudo-random bytes, zeros included, the same on every run.
  std::mt19937 random(7);
  std::string weights(300000, '\0');
  for (char& c : weights) c = static_cast<char>(random());
  std::string vocabulary;
  for (int i = 0; i < 20000; ++i) absl::StrAppend(&vocabulary, "word", i % 977, "\n");
  const std::vector<ZipEntry> entries = {{"dict.de_en_25/", ""},
                                         {"dict.de_en_25/weights.bin", weights},
                                         {"dict.de_en_25/vocab.txt", vocabulary},
                                         {"dict.de_en_25/empty", ""}};
  for (bool compress : {true, false}) {
    const std::string zip = MakeZip(entries, compress);
    const std::string out = dir_.Join(absl::StrCat("out", archives_));
    absl::StatusOr<std::vector<std::string>> names = utils().Unzip(zip, out);
    ASSERT_TRUE(names.ok()) << names.status();
    // Directory entries count as names too: four entries give four names.
    EXPECT_EQ(names->size(), entries.size());
    for (const ZipEntry& entry : entries) {
      if (entry.name.back() == '/') continue;
      // Compared with EXPECT_TRUE, so a mismatch prints only the entry name, not hundreds of
      // kilobytes.
      EXPECT_TRUE(ReadFileOrMissing(out + "/" + entry.name) == entry.contents)
          << entry.name << " differs, compressed " << compress;
    }
  }
}

// Some writers store an empty file as deflated without a single byte of deflate stream.
TEST_F(UnzipTest, EmptyDeflatedEntryWithoutBytesIsAnEmptyFile) {
  RawZipEntry empty = TruthfulEntry("empty", "");
  // The header still declares a deflated entry, now with no compressed bytes at all.
  empty.stored.clear();
  const std::string zip = MakeRawZip({empty, TruthfulEntry("after", "after")});
  const std::string out = dir_.Join("out");
  absl::StatusOr<std::vector<std::string>> names = utils().Unzip(zip, out);
  ASSERT_TRUE(names.ok()) << names.status();
  EXPECT_EQ(ReadFileOrMissing(out + "/empty"), "");
  // The entry after it extracts too, so the empty one did not stop the archive.
  EXPECT_EQ(ReadFileOrMissing(out + "/after"), "after");
}

// Declared sizes are added up before anything is written: four entries of 2.5 GiB each.
TEST_F(UnzipTest, DeclaredTotalOverTheLimitIsRefusedBeforeAnythingIsWritten) {
  std::vector<RawZipEntry> entries = {TruthfulEntry("first.txt", "first")};
  for (int i = 0; i < 4; ++i) {
    RawZipEntry huge = TruthfulEntry(absl::StrCat("huge", i), std::string(1000, 'h'));
    // 5 << 29 is 2684354560 bytes, already above the 2147483648 limit on its own.
    huge.declared_size = uint64_t{5} << 29;
    entries.push_back(huge);
  }
  const std::string zip = MakeRawZip(entries);
  const std::string out = dir_.Join("out");
  EXPECT_THAT(utils().Unzip(zip, out).status(),
              StatusIs(absl::StatusCode::kResourceExhausted,
                       absl::StrCat("Zip file ", zip,
                                    " expands to more than the 2147483648 bytes allowed.")));
  EXPECT_FALSE(Exists(out)) << "nothing may be written, not even the destination";
}

// With the size limit lifted, the free space of the destination's file system still bounds an
// archive: entries of almost 4 GiB each, enough of them to exceed it.
TEST_F(UnzipTest, ArchiveLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  struct statvfs st;
  ASSERT_EQ(statvfs(dir_.path().c_str(), &st), 0);
  constexpr uint64_t kEntrySize = 0xFFFFFFFE;
  // Enough entries to exceed all available space. With 10 GiB free, 10737418240 / 4294967294 is 2,
  // and one more gives 3 entries, about 12 GiB declared.
  const uint64_t count = static_cast<uint64_t>(st.f_bavail) * st.f_frsize / kEntrySize + 1;
  if (count > 100000) GTEST_SKIP() << "too much free space to exceed with a test archive";
  absl::FlagSaver saver;
  // The byte limit is lifted entirely and the entry limit is set to fit first.txt plus count
  // entries, so only the free-space check can refuse.
  absl::SetFlag(&FLAGS_unzip_max_total_bytes, std::numeric_limits<uint64_t>::max());
  absl::SetFlag(&FLAGS_unzip_max_entries, count + 1);
  std::vector<RawZipEntry> entries = {TruthfulEntry("first.txt", "first")};
  for (uint64_t i = 0; i < count; ++i) {
    RawZipEntry huge = TruthfulEntry(absl::StrCat("huge", i), "tiny");
    huge.declared_size = kEntrySize;
    entries.push_back(huge);
  }
  const std::string zip = MakeRawZip(entries);
  const std::string out = dir_.Join("out");
  EXPECT_THAT(utils().Unzip(zip, out).status(),
              StatusIs(absl::StatusCode::kResourceExhausted,
                       ::testing::AllOf(::testing::HasSubstr(zip),
                                        ::testing::HasSubstr("its destination can spare"))));
  EXPECT_FALSE(Exists(out));
}

TEST_F(UnzipTest, TooManyEntriesAreRefusedBeforeAnythingIsWritten) {
  std::vector<RawZipEntry> entries;
  // 100000 empty entries against the default limit of 10000.
  for (int i = 0; i < 100000; ++i) entries.push_back(TruthfulEntry(absl::StrCat("e", i), ""));
  const std::string zip = MakeRawZip(entries);
  const std::string out = dir_.Join("out");
  EXPECT_THAT(utils().Unzip(zip, out).status(),
              StatusIs(absl::StatusCode::kResourceExhausted,
                       absl::StrCat("Zip file ", zip, " holds more than 10000 entries.")));
  EXPECT_FALSE(Exists(out));

  // The limit itself is allowed.
  absl::FlagSaver saver;
  // Three entries, directory included, is exactly the limit and passes; a fourth entry is refused
  // before the destination is made.
  absl::SetFlag(&FLAGS_unzip_max_entries, 3);
  const std::string three = MakeZip({{"a/", ""}, {"a/b", "b"}, {"c", "c"}});
  EXPECT_TRUE(utils().Unzip(three, dir_.Join("three")).ok());
  const std::string four = MakeZip({{"a/", ""}, {"a/b", "b"}, {"c", "c"}, {"d", "d"}});
  EXPECT_THAT(utils().Unzip(four, dir_.Join("four")).status(),
              StatusIs(absl::StatusCode::kResourceExhausted, _));
  EXPECT_FALSE(Exists(dir_.Join("four")));
}

// Entries whose data does not match what their headers declare. Each lie's CRC is that of the
// data's declared prefix, so a reader that stops at the declared size would accept the entry.
TEST_F(UnzipTest, EntriesWhoseDataBelieTheirHeadersAreRefused) {
  // A mebibyte of one letter deflates to a small stream, while the inflated data runs far past the
  // declared 1000 bytes.
  const std::string data(1 << 20, 'z');
  const std::string prefix = data.substr(0, 1000);
  RawZipEntry deflated_past = TruthfulEntry("dir/sub/big.bin", data);
  deflated_past.declared_size = prefix.size();
  deflated_past.declared_crc = Crc32(prefix);
  // Stores 5000 bytes under a header that declares 1000.
  RawZipEntry stored_past = TruthfulEntry("dir/sub/big.bin", data.substr(0, 5000), false);
  stored_past.declared_size = prefix.size();
  stored_past.declared_crc = Crc32(prefix);
  // The short cases declare 5000 bytes but hold only 1000, so the data ends early.
  RawZipEntry deflated_short = TruthfulEntry("dir/sub/big.bin", prefix);
  deflated_short.declared_size = 5000;
  RawZipEntry stored_short = TruthfulEntry("dir/sub/big.bin", prefix, false);
  stored_short.declared_size = 5000;
  RawZipEntry cut_stream = TruthfulEntry("dir/sub/big.bin", data);
  // Halving the compressed bytes leaves a deflate stream that ends before it is complete.
  cut_stream.stored.resize(cut_stream.stored.size() / 2);
  RawZipEntry bad_crc = TruthfulEntry("dir/sub/big.bin", prefix);
  // Flipping the lowest bit makes the declared CRC wrong while the sizes stay true.
  bad_crc.declared_crc ^= 1;

  struct Case {
    const char* what;
    RawZipEntry entry;
    bool refused;  // refusals remove the whole archive; other failures only the entry
  };
  const std::vector<Case> cases = {
      {"deflated data past its size", deflated_past, true},
      {"stored data past its size", stored_past, true},
      {"deflated data short of its size", deflated_short, false},
      {"stored data short of its size", stored_short, false},
      {"deflate stream cut", cut_stream, false},
      {"wrong CRC", bad_crc, false},
  };
  for (const Case& c : cases) {
    // Named before MakeRawZip bumps the counter, so the name is still unique for each case.
    const std::string out = dir_.Join(absl::StrCat("out", archives_));
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // A file the caller put there beforehand, which neither kind of failure may touch.
    WriteFileOrDie(out + "/mine.txt", "the caller's");
    const std::string zip = MakeRawZip({TruthfulEntry("dir/ok.txt", "ok"), c.entry,
                                        TruthfulEntry("later.txt", "later")});
    const absl::Status status = utils().Unzip(zip, out).status();
    if (c.refused) {
      EXPECT_THAT(status, StatusIs(absl::StatusCode::kResourceExhausted,
                                   absl::StrCat("Entry dir/sub/big.bin in zip file ", zip,
                                                " holds more data than its declared 1000 bytes.")))
          << c.what;
      // A refusal removes everything the archive wrote, dir/ok.txt included, while the caller's
      // file stays.
      EXPECT_FALSE(Exists(out + "/dir")) << c.what << ": what the archive wrote must go";
    } else {
      EXPECT_THAT(status, StatusIs(absl::StatusCode::kInternal,
                                   absl::StrCat("Could not extract entry dir/sub/big.bin in zip file ",
                                                zip, ".")))
          << c.what;
      EXPECT_EQ(ReadFileOrMissing(out + "/dir/ok.txt"), "ok") << c.what;
      // An ordinary failure removes only the failed entry and the directory made for it, keeping
      // earlier entries.
      EXPECT_FALSE(Exists(out + "/dir/sub")) << c.what;
    }
    EXPECT_EQ(ReadFileOrMissing(out + "/mine.txt"), "the caller's") << c.what;
    // In both kinds, extraction stops at the bad entry.
    EXPECT_FALSE(Exists(out + "/later.txt")) << c.what;
  }
}

TEST_F(UnzipTest, ArgumentErrors) {
  const std::string zip = MakeZip({{"f", "x"}});
  // "fd:" URIs and relative or empty names give no POSIX path. In the last name, the escaped %00
  // decodes to a NUL byte, which the NUL check refuses.
  for (absl::string_view bad_zip : {"fd:3", "data.zip", "", "file:/a.zip%00.txt"}) {
    EXPECT_THAT(utils().Unzip(bad_zip, dir_.Join("out")).status(),
                StatusIs(absl::StatusCode::kInternal,
                         absl::StrCat("Could not convert ", bad_zip, " to posix path")));
  }
  // A relative destination fails while its URI is built, after the archive name was accepted.
  EXPECT_THAT(utils().Unzip(zip, "relative/out").status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."));
  EXPECT_THAT(utils().Unzip(dir_.Join("missing.zip"), dir_.Join("out")).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       absl::StrCat("Could not open zip file ", dir_.Join("missing.zip"), ".")));
  WriteFileOrDie(dir_.Join("not.zip"), "not a zip archive");
  // A file that is not an archive is reported NotFound, like a missing one.
  EXPECT_THAT(utils().Unzip(dir_.Join("not.zip"), dir_.Join("out")).status(),
              StatusIs(absl::StatusCode::kNotFound, _));
  // None of the failing calls created dir_/out.
  EXPECT_FALSE(Exists(dir_.Join("out")));
}

}  // namespace
}  // namespace podvault
}  // namespace offline
}  // namespace translating
