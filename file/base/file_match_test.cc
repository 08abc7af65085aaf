// Matching defaults of FileFactory, the name filters, the asynchronous path calls of File and the
// recursive listing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fake driver, with names that match but cannot be stated, and optionally a match that fails
// without saying why.
class TreeDriver : public file_testing::FakeFileFactory {
 public:
  using FakeFileFactory::Match;

  // Calls the fake's own match first and appends the ghosts only when it succeeds, so a failing
  // pattern returns false with nothing added.
  bool Match(const char* pattern, std::vector<std::string>* results,
             file::MatchType type) override {
    if (!FakeFileFactory::Match(pattern, results, type)) return false;
    results->insert(results->end(), ghosts.begin(), ghosts.end());
    return true;
  }
  // A pattern in `silent_failures` returns false before anything touches `op`, so no status is
  // recorded; any other pattern is handed to the base FileFactory form rather than the fake's.
  bool MatchWithOp(const char* pattern, std::vector<std::string>* results, file::MatchType type,
                   file::Operation* op) override {
    if (silent_failures.count(pattern) != 0) return false;
    return FileFactory::MatchWithOp(pattern, results, type, op);
  }

  // Appended after every successful Match. They are in neither `files` nor `dirs`, so stating one
  // fails.
  std::vector<std::string> ghosts;
  // Exact pattern strings, compared as given, whose MatchWithOp fails silently.
  std::set<std::string> silent_failures;
};

// A TreeDriver under "/tree/", registered once for the test program; each test starts it with
// the directory "/tree" only.
TreeDriver& Tree() {
  // Created and registered once and never deleted, so the prefix stays bound to this driver for
  // the whole test program; CHECK aborts if the registration is refused.
  static TreeDriver* const driver = [] {
    auto* d = new TreeDriver;
    CHECK(FileFactory::RegisterFactoryPrefix(d, "/tree/"));
    return d;
  }();
  // Every field is reset on each call, so no test sees files, failures or ghosts left by an
  // earlier one.
  driver->files.clear();
  driver->dirs = {"/tree"};
  driver->failing_patterns.clear();
  driver->ghosts.clear();
  driver->silent_failures.clear();
  return *driver;
}

// ----- Name filters -----

TEST(MatchFiltersTest, DotAndRecoveryFiles) {
  // These expect that, under MATCH_DEFAULT, dot files are left out only when the last component
  // starts with a wildcard: "a*" starts with a literal and "/d/" has an empty last component, so
  // both let dot files through.
  EXPECT_FALSE(FileFactory::MatchDotFiles("/d/*", file::MATCH_DEFAULT));
  EXPECT_FALSE(FileFactory::MatchDotFiles("/d/?x", file::MATCH_DEFAULT));
  EXPECT_TRUE(FileFactory::MatchDotFiles("/d/*", file::MATCH_DOT_FILES));
  EXPECT_TRUE(FileFactory::MatchDotFiles("/d/a*", file::MATCH_DEFAULT));
  EXPECT_TRUE(FileFactory::MatchDotFiles("/d/", file::MATCH_DEFAULT));
  // Recovery files follow the same rule: left out only for the wildcard pattern without
  // MATCH_RECOVERY_FILES; a plain name or an empty pattern lets them through.
  EXPECT_FALSE(FileFactory::MatchRecoveryFiles("/d/*", file::MATCH_DEFAULT));
  EXPECT_TRUE(FileFactory::MatchRecoveryFiles("/d/*", file::MATCH_RECOVERY_FILES));
  EXPECT_TRUE(FileFactory::MatchRecoveryFiles("/d/x", file::MATCH_DEFAULT));
  EXPECT_TRUE(FileFactory::MatchRecoveryFiles("", file::MATCH_DEFAULT));
}

// In every case "/d/." and "/d/.." are dropped while "/d/" and "/d/y" stay. For "/d/a*" the dot
// file survives but "/d/x~" does not; for the literal "/d/x" both survive.
TEST(MatchFiltersTest, FilterMatches) {
  struct Case {
    const char* pattern;
    // Held as int and cast back to file::MatchType at the call.
    int type;
    std::vector<std::string> want;
  };
  const std::vector<std::string> names = {"/d/.x", "/d/x~", "/d/.", "/d/..", "/d/y", "/d/"};
  for (const Case& c : std::vector<Case>{
           {"/d/*", file::MATCH_DEFAULT, {"/d/y", "/d/"}},
           {"/d/*", file::MATCH_RECOVERY_FILES, {"/d/x~", "/d/y", "/d/"}},
           {"/d/*", file::MATCH_DOT_FILES, {"/d/.x", "/d/y", "/d/"}},
           {"/d/x", file::MATCH_DEFAULT, {"/d/.x", "/d/x~", "/d/y", "/d/"}},
           {"/d/a*", file::MATCH_DEFAULT, {"/d/.x", "/d/y", "/d/"}},
       }) {
    // FilterMatches edits the vector in place, so each case filters its own copy of `names`.
    std::vector<std::string> filtered = names;
    FileFactory::FilterMatches(c.pattern, &filtered, static_cast<file::MatchType>(c.type), 0);
    EXPECT_EQ(filtered, c.want) << c.pattern << " type " << c.type;
  }
  // Names before `first` are not filtered.
  std::vector<std::string> filtered = {"/d/.a", "/d/.b", "/d/c"};
  // With `first` at 1, "/d/.a" at index 0 is kept untouched while "/d/.b" is filtered out.
  FileFactory::FilterMatches("/d/*", &filtered, file::MATCH_DEFAULT, 1);
  EXPECT_THAT(filtered, ElementsAre("/d/.a", "/d/c"));
}

// ----- Matching with stats -----

TEST(MatchStatWithOpTest, OneFailedStatAppendsNothing) {
  // The call appends to outputs that already hold one entry. `stats` starts with one element so
  // that it lines up with "old".
  TreeDriver& tree = Tree();
  tree.files = {{"/tree/a", "1"}, {"/tree/b", "22"}};
  std::vector<std::string> names = {"old"};
  std::vector<FileStat> stats(1);
  file::Operation op;
  EXPECT_TRUE(tree.MatchStatWithOp("/tree/*", &names, &stats, file::MATCH_DEFAULT,
                                   tech::file::STAT_LENGTH, &op));
  EXPECT_THAT(names, ElementsAre("old", "/tree/a", "/tree/b"));
  ASSERT_EQ(stats.size(), 3u);
  // Index 2 is "/tree/b", whose contents "22" give length 2.
  EXPECT_EQ(stats[2].length, 2);

  // The ghost is matched but cannot be stated, so the whole call fails. The names and stats of the
  // names that did stat are not kept either: both vectors go back to their sizes before the call.
  tree.ghosts = {"/tree/ghost"};
  names = {"old"};
  stats.resize(1);
  EXPECT_FALSE(tree.MatchStatWithOp("/tree/*", &names, &stats, file::MATCH_DEFAULT,
                                    tech::file::STAT_LENGTH, &op));
  EXPECT_THAT(names, ElementsAre("old"));
  EXPECT_EQ(stats.size(), 1u);
  // The message is the driver's stat failure, left in the record by the failed stat.
  EXPECT_EQ(op.status().message(), "/tree/ghost not found");

  // Without a mask the names are appended unstated.
  EXPECT_TRUE(tree.MatchStatWithOp("/tree/*", &names, &stats, file::MATCH_DEFAULT,
                                   tech::file::STAT_NONE, &op));
  // With STAT_NONE nothing is stated, so the ghost is accepted like any other name.
  EXPECT_THAT(names, ElementsAre("old", "/tree/a", "/tree/b", "/tree/ghost"));
  // No stats are appended for the three new names, so `names` and `stats` no longer line up one to
  // one.
  EXPECT_EQ(stats.size(), 1u);
}

// Each null output aborts on its own check before any matching is done.
TEST(MatchStatWithOpDeathTest, NullOutputs) {
  TreeDriver& tree = Tree();
  std::vector<std::string> names;
  std::vector<FileStat> stats;
  EXPECT_DEATH(tree.MatchStatWithOp("/tree/*", nullptr, &stats, file::MATCH_DEFAULT,
                                    tech::file::STAT_NONE, nullptr),
               "append_matches != nullptr");
  EXPECT_DEATH(tree.MatchStatWithOp("/tree/*", &names, nullptr, file::MATCH_DEFAULT,
                                    tech::file::STAT_NONE, nullptr),
               "stats != nullptr");
}

// The static form picks the driver from the pattern. The doubled slash still reaches the tree
// driver, and the result comes back as "/tree/a".
TEST(MatchStatWithOpTest, StaticFormRoutesThePattern) {
  Tree().files = {{"/tree/a", "1"}};
  std::vector<std::string> names;
  std::vector<FileStat> stats;
  file::Operation op;
  EXPECT_TRUE(File::MatchStatWithOp("/tree//*", &names, &stats, file::MATCH_DEFAULT,
                                    tech::file::STAT_LENGTH, &op));
  EXPECT_THAT(names, ElementsAre("/tree/a"));
  // No driver is registered for "/quob/", so the call fails and the record holds kUnknown.
  EXPECT_FALSE(File::MatchStatWithOp("/quob/*", &names, &stats, file::MATCH_DEFAULT,
                                     tech::file::STAT_LENGTH, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
}

TEST(CallbackMatchTest, FlagsMaskAndStop) {
  TreeDriver& tree = Tree();
  tree.files = {{"/tree/.dot", ""}, {"/tree/a", "1"}, {"/tree/b", "22"}};
  std::vector<std::string> seen;
  std::vector<const FileStat*> stat_pointers;
  std::vector<int64_t> lengths;
  // Keeps the stat pointer as well as the length, to see whether calls share one FileStat object.
  const std::function<void(absl::string_view, FileStat*, bool*)> record =
      [&](absl::string_view name, FileStat* stat, bool*) {
        seen.emplace_back(name);
        stat_pointers.push_back(stat);
        lengths.push_back(stat->length);
      };
  // Without a mask every call gets the same empty stat; dot files only when asked.
  EXPECT_TRUE(tree.Match("/tree/*", record, file::StatMask(tech::file::STAT_NONE)).ok());
  EXPECT_THAT(seen, ElementsAre("/tree/a", "/tree/b"));
  EXPECT_EQ(stat_pointers[0], stat_pointers[1]);
  EXPECT_THAT(lengths, ElementsAre(-1, -1));

  seen.clear();
  lengths.clear();
  // Options built with MatchMode include the dot file and fill the stats: ".dot" has empty
  // contents, so its length is 0.
  file::Options dot_files = file::MatchMode(file::MATCH_DOT_FILES);
  EXPECT_TRUE(tree.Match("/tree/*", record, dot_files).ok());
  EXPECT_THAT(seen, ElementsAre("/tree/.dot", "/tree/a", "/tree/b"));
  EXPECT_THAT(lengths, ElementsAre(0, 1, 2));

  seen.clear();
  // Sets `stop` on its first call, which ends the iteration while Match still reports ok.
  const std::function<void(absl::string_view, FileStat*, bool*)> first_only =
      [&](absl::string_view name, FileStat*, bool* stop) {
        seen.emplace_back(name);
        *stop = true;
      };
  EXPECT_TRUE(tree.Match("/tree/*", first_only, file::Defaults()).ok());
  EXPECT_THAT(seen, ElementsAre("/tree/a"));

  // `failing_patterns` is left set when `silent_failures` is added below, so the second call has
  // both. Either way the callback form returns kUnknown.
  tree.failing_patterns = {"/tree/*"};
  EXPECT_EQ(tree.Match("/tree/*", first_only, file::Defaults()).code(),
            absl::StatusCode::kUnknown);
  tree.silent_failures = {"/tree/*"};
  EXPECT_EQ(tree.Match("/tree/*", first_only, file::Defaults()).code(),
            absl::StatusCode::kUnknown);
}

// ----- Asynchronous path calls -----

TEST(AsyncPathCallsTest, WithoutADriverTheyFail) {
  // The stat is seeded with a length so the test can see that the failed call resets it to -1.
  FileStat stat;
  stat.length = 7;
  EXPECT_FALSE(File::StatAsync("/quob/x", &stat, nullptr));
  EXPECT_EQ(stat.length, -1);
  std::vector<std::string> results;
  EXPECT_FALSE(File::MatchAsync("/quob/*", &results, nullptr));
  // A null pattern fails the same way as a pattern with no driver.
  EXPECT_FALSE(File::MatchAsync(nullptr, &results, nullptr));
}

TEST(AsyncPathCallsDeathTest, DriversWithoutAsyncCallsStop) {
  // Called only to register the tree driver. The messages show the normalized name, and "\\*"
  // escapes the star for the death-test regex.
  Tree();
  std::vector<std::string> results;
  EXPECT_DEATH(File::StatAsync("/tree//x", nullptr, nullptr),
               "StatAsync not supported on files like: /tree/x");
  EXPECT_DEATH(File::MatchAsync("/tree/*", &results, nullptr),
               "MatchAsync not supported on files like: /tree/\\*");
}

// ----- Listing -----

// /tree/a holds a file x and a directory b holding a file y.
void MakeTree(TreeDriver& tree) {
  // Adds to the "/tree" that Tree() already put in `dirs`.
  tree.dirs.insert({"/tree/a", "/tree/a/b"});
  tree.files = {{"/tree/a/x", ""}, {"/tree/a/b/y", ""}};
}

// "/tree/a" lists "b" before "x", and the walk descends into "b" first. Each directory is appended
// only after its contents, and the trailing slash of the argument is stripped from every name.
TEST(ListingTest, DirectoriesComeAfterEverythingBelowThem) {
  TreeDriver& tree = Tree();
  MakeTree(tree);
  std::vector<std::string> files, dirs;
  int bad = 0;
  File::DFListFileAndDir("/tree/a/", file::MATCH_DEFAULT, &files, &dirs, &bad);
  EXPECT_THAT(files, ElementsAre("/tree/a/b/y", "/tree/a/x"));
  EXPECT_THAT(dirs, ElementsAre("/tree/a/b", "/tree/a"));
  EXPECT_EQ(bad, 0);
  // A file lists as itself; every output may be left out.
  files.clear();
  // A path that states as a non-directory is appended to `files` as it is. The null `dirs` and
  // `bad_count` are skipped.
  File::DFListFileAndDir("/tree/a/x", file::MATCH_DEFAULT, &files, nullptr, nullptr);
  EXPECT_THAT(files, ElementsAre("/tree/a/x"));
}

TEST(ListingTest, FailedListingIsStillRecorded) {
  TreeDriver& tree = Tree();
  MakeTree(tree);
  tree.silent_failures = {"/tree/a/b/*"};
  std::vector<std::string> files, dirs;
  file::Operation op;
  // ListDirectory of "/tree/a/b" fails, so "y" is never found. "/tree/a/b" is still added to
  // `dirs`, because Visit appends a directory whether or not its listing worked.
  File::DFListFileAndDirWithOp("/tree/a", file::MATCH_DEFAULT, &files, &dirs, nullptr, &op);
  EXPECT_THAT(files, ElementsAre("/tree/a/x"));
  EXPECT_THAT(dirs, ElementsAre("/tree/a/b", "/tree/a"));
  // Later successful stats do not wipe the first failure from the record.
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(op.status().message(), "Error in ExtendedMatch '/tree/a/b/*' on dir '/tree/a/b'");

  // A driver that reports its own failure keeps its (empty) message.
  tree.silent_failures.clear();
  tree.failing_patterns = {"/tree/a/b/*"};
  file::Operation driver_op;
  dirs.clear();
  File::DFListFileAndDirWithOp("/tree/a", file::MATCH_DEFAULT, nullptr, &dirs, nullptr,
                               &driver_op);
  EXPECT_THAT(dirs, ElementsAre("/tree/a/b", "/tree/a"));
  EXPECT_EQ(driver_op.status().code(), absl::StatusCode::kUnknown);
  // NoteRecord keeps the driver's status before the walk's own "Error in ExtendedMatch" text is
  // offered, and the walk keeps only its first failure.
  EXPECT_EQ(driver_op.status().message(), "");
}

TEST(ListingTest, BadNamesAreCounted) {
  TreeDriver& tree = Tree();
  MakeTree(tree);
  // Ghosts are appended to every successful match, so both the listing of "/tree/a" and that of
  // "/tree/a/b" return "/tree/a/ghost".
  tree.ghosts = {"/tree/a/ghost"};  // listed, but cannot be stated
  std::vector<std::string> files, dirs;
  int bad = 0;
  file::Operation op;
  File::DFListFileAndDirWithOp("/tree/a", file::MATCH_DEFAULT, &files, &dirs, &bad, &op);
  EXPECT_EQ(bad, 2);  // once in each directory listed
  // StatPath keeps the driver's stat record first, so BadName's "Error trying to stat" text for
  // the same name is not kept.
  EXPECT_EQ(op.status().message(), "/tree/a/ghost not found");

  bad = 0;
  file::Operation empty_op;
  // Stripping the trailing slash of "/" leaves an empty path, which is counted as bad without any
  // stat.
  File::DFListFileAndDirWithOp("/", file::MATCH_DEFAULT, nullptr, nullptr, &bad, &empty_op);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(empty_op.status().message(), "Error trying to stat ''");
}

// Lists a tree whose subdirectory links back to the top; 0 when each directory was listed once
// and the link was recorded without being followed.
int ListTreeWithALinkCycle() {
  // mkdtemp rewrites the X's of this writable array in place.
  char top_template[] = "/tmp/listing_test_XXXXXX";
  const char* top = ::mkdtemp(top_template);
  // Codes 2 to 4 name the setup step that failed; 1 means the listing did not match.
  if (top == nullptr) return 2;
  const std::string sub = absl::StrCat(top, "/sub");
  if (::mkdir(sub.c_str(), 0700) != 0) return 3;
  if (FILE* f = ::fopen((sub + "/f").c_str(), "w")) ::fclose(f);
  // "loop" states as a directory with the same device and inode as `top`. The local walk therefore
  // records it in `dirs` without listing it again.
  if (::symlink(top, (sub + "/loop").c_str()) != 0) return 4;
  std::vector<std::string> files, dirs;
  int bad = 0;
  // This path is expected to take the local-driver branch, where visited directories are tracked
  // by device and inode.
  File::DFListFileAndDir(top, file::MATCH_DEFAULT, &files, &dirs, &bad);
  // "loop" comes first in `dirs` because it is recorded without being descended into; `sub` and
  // then `top` follow once their contents are done.
  const bool ok = files == std::vector<std::string>{sub + "/f"} &&
                  dirs == std::vector<std::string>{sub + "/loop", sub, top} && bad == 0;
  ::unlink((sub + "/loop").c_str());
  ::unlink((sub + "/f").c_str());
  ::rmdir(sub.c_str());
  ::rmdir(top);
  return ok ? 0 : 1;
}

TEST(ListingTest, LocalLinkCyclesAreListedOnce) { EXPECT_EQ(ListTreeWithALinkCycle(), 0); }

}  // namespace
