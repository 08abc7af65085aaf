/*
 * Tests the FileFactory registry and the defaults of FileFactory itself, using FakeFileFactory
 * drivers whose `files` map holds path contents. Lookups are checked by built-in name through
 * FindFileFactoryName, by registered prefix, through an allowlist and through a lookup hook, along
 * with usage tracking and the results of the base driver operations. The registry is process-wide
 * and shared by every test here, so drivers either live for the process (GzipDriver and the
 * function statics) or tests unregister the prefixes they add before returning. The hook test
 * resets the hook to null at its end so later lookups use the registry again.
 */
#include "file/base/file_factory.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::_;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Drivers of this test binary; registered once, they live for the process, as drivers do.
file_testing::FakeFileFactory* GzipDriver() {
  // The lambda runs only on the first call, so gzip is registered exactly once however many tests
  // ask for it, and the driver is never deleted, so the registry's pointer stays valid for the
  // whole process.
  static file_testing::FakeFileFactory* const driver = [] {
    auto* d = new file_testing::FakeFileFactory;
    FileFactory::RegisterFactory(d, FileFactory::gzip_file);
    return d;
  }();
  return driver;
}

// Builds options whose lookups are limited to the given path prefixes.
file::Options Allow(std::vector<std::string> prefixes) {
  return file::AllowedPrefixes(prefixes);
}

// Compares both the code and the exact message; the status itself is printed when the code
// differs.
void ExpectStatus(const absl::Status& status, absl::StatusCode code, absl::string_view message) {
  EXPECT_EQ(status.code(), code) << status;
  EXPECT_EQ(status.message(), message);
}

TEST(FindFileFactoryNameTest, KnownNames) {
  struct Case {
    absl::string_view path;
    bool whole_rest;
    absl::string_view want;
    size_t want_end;
  };
  // `want` is the driver name and `want_end` the length of the matched leading name: "/memfile" is
  // 8 characters, "/cached-check" 13 and "/quob-shadow" 12. "/memfilex/a" falls to local-file with
  // 0, as do the relative path and the empty path. A bare "/memfile" maps to mem-file only when
  // `whole_rest` is true; otherwise it too gives local-file with 0.
  const Case cases[] = {
      {"/memfile/a/b", false, "mem-file", 8},  {"/memfile", true, "mem-file", 8},
      {"/memfile", false, "local-file", 0},    {"/cached-check/x", false, "cached-file", 13},
      {"/memfilex/a", false, "local-file", 0}, {"memfile/a", false, "local-file", 0},
      {"", true, "local-file", 0},             {"/quob-shadow/c/", false, "quob-file", 12},
  };
  for (const Case& c : cases) {
    // Preset to 99 so each case shows that `end` is written, including the 0 of the fallback
    // cases.
    size_t end = 99;
    EXPECT_EQ(FindFileFactoryName(c.path, c.whole_rest, &end), c.want) << c.path;
    EXPECT_EQ(end, c.want_end) << c.path;
  }
}

TEST(FileFactoryFindTest, KnownNameRoutesToTheRegisteredDriver) {
  FileFactory* driver = GzipDriver();
  // Both a path under the name and the bare name route to gzip, with prefix length 5, the length
  // of "/gzip".
  for (absl::string_view path : {"/gzip/a/b", "/gzip"}) {
    FileFactory* found = nullptr;
    size_t prefix = 0;
    EXPECT_TRUE(FileFactory::FindFactory(path, &found, &prefix, file::Defaults()).ok()) << path;
    EXPECT_EQ(found, driver);
    EXPECT_EQ(prefix, 5u);
    EXPECT_EQ(FindFactoryOrNull(path), driver);
  }
}

TEST(FileFactoryFindTest, MissingDriverNamesItsLibrary) {
  FileFactory* found = GzipDriver();
  // A non-null driver and 7 are preset to show that a failed lookup resets them to null and 0.
  size_t prefix = 7;
  ExpectStatus(FileFactory::FindFactory("/quob/x", &found, &prefix, file::Defaults()),
               absl::StatusCode::kFailedPrecondition,
               "FileFactory 'quob-file' not found while resolving path '/quob/x'. The application "
               "has not been linked against the 'file/quob' library or InitVorpex() has not been "
               "called yet.");
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(prefix, 0u);
  // Find fails the same way; both messages name the library that would supply the driver.
  ExpectStatus(FileFactory::Find("/mockable/x", &found, file::Defaults()),
               absl::StatusCode::kFailedPrecondition,
               "FileFactory 'file/mockable' not found while resolving path '/mockable/x'. The "
               "application has not been linked against the 'file/mockable' library or "
               "InitVorpex() has not been called yet.");
}

TEST(FileFactoryFindTest, UnclaimedAndRelativePathsFallBackToTheDefaultDriver) {
  // FindFactory itself reports an unclaimed absolute path as not found and an empty path as
  // invalid.
  ExpectStatus(FileFactory::FindFactory("/memfilex/a", nullptr, nullptr, file::Defaults()),
               absl::StatusCode::kNotFound, "No file factory found for path '/memfilex/a'");
  ExpectStatus(FileFactory::FindFactory("", nullptr, nullptr, file::Defaults()),
               absl::StatusCode::kInvalidArgument,
               "Illegal empty path in call to FileFactory::FindFactory()");
  // Every program of the library has the local-disk driver as its default.
  FileFactory* local = nullptr;
  ASSERT_TRUE(FileFactory::GetDefaultFactory(&local).ok());
  ASSERT_NE(local, nullptr);
  // Find, by contrast, sends those same paths, plus a relative one, to the default driver; `found`
  // starts as the gzip driver to show it is overwritten.
  for (absl::string_view path : {"/memfilex/a", "relative/path", ""}) {
    FileFactory* found = GzipDriver();
    EXPECT_TRUE(FileFactory::Find(path, &found, file::Defaults()).ok()) << path;
    EXPECT_EQ(found, local) << path;
  }
}

TEST(FileFactoryFindTest, AllowList) {
  GzipDriver();
  EXPECT_TRUE(FileFactory::Find("/gzip/a", nullptr, Allow({"/gzip"})).ok());
  // A relative path is checked as if under "/local", which this list lacks.
  ExpectStatus(FileFactory::Find("relative", nullptr, Allow({"/gzip"})),
               absl::StatusCode::kPermissionDenied, "Prefix '/local' is not in the allowlist");
  ExpectStatus(FileFactory::Find("/gzip/a", nullptr, Allow({"/other"})),
               absl::StatusCode::kPermissionDenied, "Prefix '/gzip' is not in the allowlist");
  // Entries must be absolute; the entry itself is quoted in the message.
  ExpectStatus(FileFactory::Find("/gzip/a", nullptr, Allow({"gzip"})),
               absl::StatusCode::kInvalidArgument, "Prefix 'gzip' does not start with a slash");
  // The first invalid entry decides, even after a match.
  ExpectStatus(FileFactory::Find("/gzip/a", nullptr, Allow({"/gzip", "/gz/ip"})),
               absl::StatusCode::kInvalidArgument, "Prefix '/gz/ip' contains a non-starting slash");
  ExpectStatus(FileFactory::Find("/gzip/a", nullptr, Allow({""})),
               absl::StatusCode::kInvalidArgument, "Prefix is empty");
  // A refused lookup still reports the driver it found.
  FileFactory* found = nullptr;
  // Even when refused, `found` is set to the driver the lookup resolved.
  EXPECT_FALSE(FileFactory::Find("/gzip/a", &found, Allow({"/other"})).ok());
  EXPECT_EQ(found, GzipDriver());
}

TEST(FileFactoryFindTest, TestOnlyPrefixesSkipTheAllowList) {
  static file_testing::FakeFileFactory* const driver = new file_testing::FakeFileFactory;
  // "/testlocal/" passes an allowlist that holds only "/gzip"; the prefix is removed at the end so
  // later tests do not see it.
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(driver, "/testlocal/"));
  FileFactory* found = nullptr;
  EXPECT_TRUE(FileFactory::Find("/testlocal/x", &found, Allow({"/gzip"})).ok());
  EXPECT_EQ(found, driver);
  EXPECT_EQ(FileFactory::UnRegisterFactoryPrefix("/testlocal/"), driver);
}

TEST(FileFactoryPrefixTest, RegisterRouteAndUnregister) {
  file_testing::FakeFileFactory driver;
  absl::ScopedMockLog log;
  // A prefix without a trailing slash is accepted with a warning and stored as "/a/", as
  // AllRegisteredPrefixes shows below.
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "RegisterFactoryPrefix() invoked with unterminated path = '/a'"));
  log.StartCapturingLogs();
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(&driver, "/a"));
  log.StopCapturingLogs();

  FileFactory* found = nullptr;
  size_t prefix = 0;
  EXPECT_TRUE(FileFactory::FindFactory("/a/b/x", &found, &prefix, file::Defaults()).ok());
  EXPECT_EQ(found, &driver);
  // The prefix length is 2, "/a" without its slash, both for a deeper path and for the bare "/a".
  EXPECT_EQ(prefix, 2u);
  EXPECT_TRUE(FileFactory::FindFactory("/a", &found, &prefix, file::Defaults()).ok());
  EXPECT_EQ(prefix, 2u);
  // "/ab/x" shares characters with "/a" but not a whole component, so no driver claims it.
  EXPECT_TRUE(absl::IsNotFound(FileFactory::FindFactory("/ab/x", &found, &prefix,
                                                        file::Defaults())));
  EXPECT_TRUE(FileFactory::Find("/a/b", nullptr, Allow({"/a"})).ok());
  EXPECT_THAT(FileFactory::AllRegisteredPrefixes(), Contains("/a/"));

  // Registering a prefix that is already registered returns false.
  EXPECT_FALSE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&driver, "/a/"));
  // Unregistering returns the driver once, then null; afterwards the stack driver is no longer
  // reachable from the registry.
  EXPECT_EQ(FileFactory::UnRegisterFactoryPrefix("/a/"), &driver);
  EXPECT_EQ(FileFactory::UnRegisterFactoryPrefix("/a/"), nullptr);
  EXPECT_THAT(FileFactory::AllRegisteredPrefixes(), Not(Contains("/a/")));
  EXPECT_TRUE(absl::IsNotFound(FileFactory::FindFactory("/a/b/x", nullptr, nullptr,
                                                        file::Defaults())));
}

TEST(FileFactoryPrefixTest, LongestRegisteredPrefixWins) {
  file_testing::FakeFileFactory outer, inner;
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(&outer, "/nest/"));
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(&inner, "/nest/deep/"));
  size_t prefix = 0;
  // "/nest/deep/x" goes to the inner driver with prefix 10, the length of "/nest/deep".
  EXPECT_EQ(FindPrefixFactory("/nest/deep/x", &prefix), &inner);
  EXPECT_EQ(prefix, 10u);
  // "/nest/deeper" does not contain "/nest/deep/", so the outer driver wins with 5.
  EXPECT_EQ(FindPrefixFactory("/nest/deeper", &prefix), &outer);
  EXPECT_EQ(prefix, 5u);
  const std::string long_path = "/nest/deep/" + std::string(300, 'x');
  // A 300-character tail still resolves to the inner driver.
  EXPECT_EQ(FindPrefixFactory(long_path, &prefix), &inner);
  FileFactory::UnRegisterFactoryPrefix("/nest/deep/");
  FileFactory::UnRegisterFactoryPrefix("/nest/");
}

TEST(FileFactoryPrefixTest, KnownNamePrefixesAreRefused) {
  file_testing::FakeFileFactory driver;
  absl::ScopedMockLog log;
  // Registration of "/zip/foo/" fails with an error log that names the whole prefix.
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "There already exists a FileFactory registered with the name: /zip/foo/"));
  log.StartCapturingLogs();
  EXPECT_FALSE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&driver, "/zip/foo/"));
}

TEST(FileFactoryRegistryDeathTest, RegisteringANameTwiceDies) {
  // A second driver for the same named slot aborts; EXPECT_DEATH runs the block in a child
  // process, so the registry of this process is left as it was.
  EXPECT_DEATH(
      {
        static file_testing::FakeFileFactory first;
        static file_testing::FakeFileFactory second;
        FileFactory::RegisterFactory(&first, FileFactory::mem_file);
        FileFactory::RegisterFactory(&second, FileFactory::mem_file);
      },
      "There already exists a FileFactory registered with the name: mem-file");
}

// Returning true claims the path with the factory given, false leaves the lookup to the registry.
// "/hooked/none" is claimed with a null factory and no prefix length; other "/hooked/" paths go to
// gzip with prefix 7, the length of "/hooked".
bool OverrideLookup(absl::string_view path, FileFactory** factory, size_t* prefix_length) {
  if (path == "/hooked/none") {
    *factory = nullptr;
    return true;
  }
  if (absl::StartsWith(path, "/hooked/")) {
    *factory = GzipDriver();
    *prefix_length = 7;
    return true;
  }
  return false;
}

TEST(FileFactoryFindTest, LookupHookComesFirst) {
  FileFactory::RegisterLookupShortCircuit(&OverrideLookup);
  FileFactory* found = nullptr;
  size_t prefix = 0;
  EXPECT_TRUE(FileFactory::FindFactory("/hooked/x", &found, &prefix, file::Defaults()).ok());
  EXPECT_EQ(found, GzipDriver());
  EXPECT_EQ(prefix, 7u);
  EXPECT_TRUE(FileFactory::Find("/hooked/x", nullptr, Allow({"/hooked"})).ok());
  // A claim with a null factory becomes NotFound with a fixed message, and `found` is null.
  ExpectStatus(FileFactory::FindFactory("/hooked/none", &found, &prefix, file::Defaults()),
               absl::StatusCode::kNotFound, "FileFactory global lookup overridden");
  EXPECT_EQ(found, nullptr);
  // Paths the hook declines still resolve through the registry.
  EXPECT_TRUE(FileFactory::FindFactory("/gzip/x", nullptr, nullptr, file::Defaults()).ok());
  // With the hook reset to null, "/hooked/x" has no driver and fails.
  FileFactory::RegisterLookupShortCircuit(nullptr);
  EXPECT_FALSE(FileFactory::FindFactory("/hooked/x", nullptr, nullptr, file::Defaults()).ok());
}

TEST(FileFactoryUsageTest, LookupsMarkDriversUsed) {
  file_testing::FakeFileFactory driver;
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(&driver, "/usage/"));
  EXPECT_THAT(FileFactory::UnusedPrefixFactories(), Contains("/usage/"));
  // Gives 1 or 0 for the used flag of a listed name, and -1 when the name is not listed.
  auto usage_of = [](absl::string_view name) {
    for (const FileFactory::FactoryUsed& used : FileFactory::FactoryUsage()) {
      if (used.name == name) return used.used ? 1 : 0;
    }
    return -1;
  };
  EXPECT_EQ(usage_of("/usage/"), 0);
  // A successful Find marks the prefix driver used, which takes it off the unused list.
  EXPECT_TRUE(FileFactory::Find("/usage/x", nullptr, file::Defaults()).ok());
  EXPECT_THAT(FileFactory::UnusedPrefixFactories(), Not(Contains("/usage/")));
  EXPECT_EQ(usage_of("/usage/"), 1);
  FileFactory::UnRegisterFactoryPrefix("/usage/");

  GzipDriver();
  // Named drivers are marked the same way; the gzip name also shows up as the prefix "/gzip/".
  FileFactory::Find("/gzip/x", nullptr, file::Defaults()).IgnoreError();
  EXPECT_THAT(FileFactory::UnusedFactories(), Not(Contains("gzip-file")));
  EXPECT_EQ(usage_of("gzip-file"), 1);
  EXPECT_THAT(FileFactory::AllRegisteredPrefixes(), Contains("/gzip/"));
}

// ----- Driver defaults -----

TEST(FileFactoryDefaultsTest, UnimplementedOperations) {
  file_testing::FakeFileFactory driver;
  // The FileFactory:: qualification calls the base implementations directly, past any override in
  // the fake.
  ExpectStatus(driver.FileFactory::CreateDir("/d", file::Defaults()),
               absl::StatusCode::kUnimplemented,
               "New CreateDir API unimplemented for: /d");
  ExpectStatus(driver.FileFactory::Rename("/a", "/b", file::Defaults()),
               absl::StatusCode::kUnimplemented, "New Rename API unimplemented");
  ExpectStatus(driver.Snapshot("/a", "/b", file::Defaults()), absl::StatusCode::kUnimplemented,
               "New-style Snapshot() not implemented for /a");
  ExpectStatus(driver.SetStat("/a", tech::file::STAT_MODE, {}, file::Defaults()),
               absl::StatusCode::kUnimplemented, "SetStat not supported by file type");
  const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&, bool*)>
      no_callback;
  ExpectStatus(driver.Match("/p*", no_callback, file::Defaults()),
               absl::StatusCode::kUnimplemented,
               "StatProto Match() unimplemented for: /p*");
  // SameAs is true for the driver itself and false for another driver.
  EXPECT_TRUE(driver.SameAs("/a", &driver));
  EXPECT_FALSE(driver.SameAs("/a", GzipDriver()));
  // The base StatAsync aborts, naming the path.
  EXPECT_DEATH(driver.StatAsync("/s", nullptr, nullptr),
               "StatAsync not supported on files like: /s");
}

TEST(FileFactoryDefaultsTest, StatIntoFileStat) {
  file_testing::FakeFileFactory driver;
  // "four" gives a length of 4 below.
  driver.files["/f"] = "four";
  FileStat stat;
  EXPECT_TRUE(driver.Stat("/f", &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.length, 4);
  EXPECT_EQ(stat.mode, 0x81A4);
  // A null FileStat pointer is accepted and the stat still succeeds.
  EXPECT_TRUE(driver.Stat("/f", static_cast<FileStat*>(nullptr), file::Defaults()).ok());
  EXPECT_TRUE(absl::IsNotFound(driver.Stat("/g", &stat, file::Defaults())));
}

TEST(FileFactoryDefaultsTest, LegacyBulkStatKeepsTheFirstFailureInTheRecord) {
  file_testing::FakeFileFactory driver;
  driver.files["/ok"] = "x";
  // Oversized `results` and `stats` are preset to show both end with one entry per path.
  std::vector<bool> results = {true, true, true, true, true};
  std::vector<FileStat> stats(7);
  file::Operation op;
  EXPECT_FALSE(driver.BulkStatWithOp({"/ok", "/missing1", "/missing2"}, &results, &stats, &op));
  EXPECT_THAT(results, ElementsAre(true, false, false));
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0].length, 1);
  // Only the first failure is kept in the record, not "/missing2".
  EXPECT_EQ(op.status().message(), "/missing1 not found");
  // An empty list succeeds without a record and leaves `results` empty.
  EXPECT_TRUE(driver.BulkStatWithOp({}, &results, &stats, nullptr));
  EXPECT_TRUE(results.empty());
}

TEST(FileFactoryDefaultsTest, BulkOperationsRunEachPathAndReturnTheFirstFailure) {
  file_testing::FakeFileFactory driver;
  driver.files = {{"/a", "1"}, {"/b", "22"}};
  std::vector<absl::Status> statuses(5);
  std::vector<FileStat> stats;
  const absl::Status stat =
      driver.BulkStat({"/a", "/nope", "/b", "/nope2"}, &statuses, &stats, file::Defaults());
  // The returned status is the first failure, while each path's own status, including the later
  // "/nope2", stays in `statuses`.
  EXPECT_EQ(stat.message(), "/nope not found");
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_TRUE(statuses[0].ok());
  EXPECT_EQ(statuses[3].message(), "/nope2 not found");
  // Index 2 is "/b", whose content "22" gives length 2.
  EXPECT_EQ(stats[2].length, 2);

  std::vector<File*> files;
  EXPECT_TRUE(absl::IsNotFound(
      driver.BulkOpen({"/a", "/zzz"}, "r", &statuses, &files, file::Defaults())));
  // One entry per path, null where the open failed; the opened file is closed below.
  ASSERT_EQ(files.size(), 2u);
  ASSERT_NE(files[0], nullptr);
  EXPECT_EQ(files[1], nullptr);
  EXPECT_TRUE(files[0]->Close(file::Defaults()).ok());

  EXPECT_TRUE(driver.BulkRename({"/a"}, {"/c"}, &statuses, file::Defaults()).ok());
  EXPECT_TRUE(driver.files.count("/c") == 1);
  // Mismatched counts refuse the whole call: `statuses` gets one entry per source, each
  // InvalidArgument.
  ExpectStatus(driver.BulkRename({"/b", "/c"}, {"/x", "/y", "/z"}, &statuses, file::Defaults()),
               absl::StatusCode::kInvalidArgument,
               "Rename: Number of sources and destinations not equal (srcs: 2; dests: 3)");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].code(), absl::StatusCode::kInvalidArgument);

  // "/a" was renamed to "/c", so deleting "/b" and "/c" empties the fake.
  EXPECT_TRUE(driver.BulkDelete({"/b", "/c"}, &statuses, file::Defaults()).ok());
  EXPECT_TRUE(driver.files.empty());
  // The fake rejects SetStat, and the bulk form passes that on as unimplemented.
  EXPECT_TRUE(absl::IsUnimplemented(
      driver.BulkSetStat({"/b"}, tech::file::STAT_MODE, {}, &statuses, file::Defaults())));
  // An empty delete succeeds and leaves `statuses` empty.
  EXPECT_TRUE(driver.BulkDelete({}, &statuses, file::Defaults()).ok());
  EXPECT_TRUE(statuses.empty());
}

TEST(FileFactoryDefaultsTest, LegacyCreateHonoursOnlyDefaults) {
  file_testing::FakeFileFactory driver;
  driver.files["/f"] = "x";
  File* f = driver.CreateWithOptions("/f", "r", FileOpenOptions());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
  // The legacy create with unset attributes, the 0xFFFF permissions and an empty group opens the
  // file as well.
  f = driver.CreateFullySpecifiedForSubclasses(FileFactory::ForwardLegacyCall(), "/f", "r",
                                               file::kUnsetAttributes, 0xFFFF, "");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());

  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "Cannot set group or attributes/permissions for file \"/f\"; this is "
                       "probably due to a restriction of the file system"));
  log.StartCapturingLogs();
  // Setting a group makes the base create return null and log an error naming the path.
  EXPECT_EQ(driver.CreateWithOptions("/f", "r", FileOpenOptions().set_group("staff")), nullptr);
}

TEST(UnknownFileFactoryErrorTest, Text) {
  // The code is unknown and the message is the path followed by fixed text.
  ExpectStatus(UnknownFileFactoryError("/p"), absl::StatusCode::kUnknown,
               "/p does not map to a valid FileFactory");
}

}  // namespace
