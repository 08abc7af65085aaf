#include "file/base/shards.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;

void ExpectStatus(const absl::Status& status, absl::StatusCode code, absl::string_view message) {
  EXPECT_EQ(status.code(), code) << status;
  EXPECT_EQ(status.message(), message);
}

// Registers empty files under "/memfile" for the life of one test.
class MemFiles {
 public:
  explicit MemFiles(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) MemFileRegister(name, "", DISALLOW_MMAP);
  }
  ~MemFiles() {
    for (const std::string& name : names_) MemFileUnregister(name);
  }

 private:
  std::vector<std::string> names_;
};

TEST(ShardedFileSpecTest, Parsing) {
  struct Case {
    const char* spec;
    const char* basename;
    int num_shards;  // -1: "*"
    const char* suffix;
    const char* extension;
  };
  for (const Case& c : std::vector<Case>{
           {"data@10", "data", 10, "", ""},
           {"data@10_train.tfrecord", "data", 10, "_train", ".tfrecord"},
           {"data@*.txt", "data", -1, "", ".txt"},
           {"data@007", "data", 7, "", ""},
           {"a@2.b@3", "a@2.b", 3, "", ""},
           {"a@2.b@c", "a", 2, "", ".b@c"},
       }) {
    absl::StatusOr<file::ParsedShardedFileSpec> parsed = file::ParseShardedFileSpecPure(c.spec);
    ASSERT_TRUE(parsed.ok()) << c.spec << ": " << parsed.status();
    EXPECT_EQ(parsed->basename, c.basename) << c.spec;
    EXPECT_EQ(parsed->num_shards.value_or(-1), c.num_shards) << c.spec;
    EXPECT_EQ(parsed->suffix, c.suffix) << c.spec;
    EXPECT_EQ(parsed->extension, c.extension) << c.spec;
  }
  for (const char* spec : {"data@0", "data@", "data", "data@1x", "data@00"}) {
    ExpectStatus(file::ParseShardedFileSpecPure(spec).status(), absl::StatusCode::kInvalidArgument,
                 absl::StrCat("'", spec, "' is not a valid sharded file spec."));
  }
  ExpectStatus(file::ParseShardedFileSpecPure("data@99999999999").status(),
               absl::StatusCode::kOutOfRange,
               "'data@99999999999' is not a valid sharded file spec. '99999999999' is too large "
               "to represent as an integer.");
  ExpectStatus(file::ParseShardedFileSpec("data@3_x", file::Defaults()).status(),
               absl::StatusCode::kInvalidArgument,
               "'data@3_x' is not a valid sharded file spec, suffix is not allowed.");
  std::string basename, extension;
  int num_shards = 0;
  EXPECT_TRUE(file::ParseShardedFileSpec("data@3.txt", &basename, &num_shards, &extension,
                                         file::Defaults()));
  EXPECT_EQ(basename, "data");
  EXPECT_EQ(num_shards, 3);
  EXPECT_EQ(extension, "txt");
}

TEST(ShardedFileSpecTest, Generating) {
  EXPECT_EQ(file::GenerateShardedFileSpec("data", 0, "train", "txt"), "data@*_train.txt");
  EXPECT_EQ(file::GenerateShardedFileSpec("data", 3, "_x", "txt"), "data@3_x.txt");
  EXPECT_EQ(file::GenerateShardedFileSpec("data", 3), "data@3");
  for (const char* spec : {"data@10_train.tfrecord", "a@2.b@3", "data@*.txt"}) {
    EXPECT_EQ(file::GenerateShardedFileSpec(*file::ParseShardedFileSpecPure(spec)), spec);
  }
  EXPECT_EQ(file::ExtensionWithDot("txt"), ".txt");
  EXPECT_EQ(file::ExtensionWithDot(""), "");
}

TEST(ShardedFilenameTest, Parsing) {
  absl::StatusOr<file::ParsedShardedFilename> parsed =
      file::ParseShardedFilenameAllowSuffix("data-00001-of-00010_x.txt");
  ASSERT_TRUE(parsed.ok()) << parsed.status();
  EXPECT_EQ(parsed->basename, "data");
  EXPECT_EQ(parsed->shard, 1u);
  EXPECT_EQ(parsed->num_shards, 10u);
  EXPECT_EQ(parsed->suffix, "_x");
  EXPECT_EQ(parsed->extension, ".txt");
  ExpectStatus(file::ParseShardedFilename("data-00001-of-00010_x.txt").status(),
               absl::StatusCode::kInvalidArgument,
               "filename is not sharded: 'data-00001-of-00010_x.txt', suffixes are not supported");
  ExpectStatus(file::ParseShardedFilename("data-00010-of-00010").status(),
               absl::StatusCode::kInvalidArgument,
               "filename is not sharded: 'data-00010-of-00010', shard=10 >= 10");
  for (const char* name :
       {"data", "data-1-of-0", "data-x-of-2", "data-1-of-99999999999999999999"}) {
    ExpectStatus(file::ParseShardedFilename(name).status(), absl::StatusCode::kInvalidArgument,
                 absl::StrCat("filename is not sharded: '", name, "'"));
  }
  std::string basename, extension;
  int shard = -1, num_shards = -1;
  EXPECT_TRUE(
      file::ParseShardedFilename("x-3-of-10.gz", &basename, &shard, &num_shards, &extension));
  EXPECT_EQ(basename, "x");
  EXPECT_EQ(shard, 3);
  EXPECT_EQ(num_shards, 10);
  EXPECT_EQ(extension, "gz");
}

TEST(ShardedFilenameTest, Basenames) {
  int shard = -1, num_shards = -1;
  EXPECT_EQ(file::ShardedBasenameWithNumShards("/a/b/part-00001-of-00002.txt", &shard, &num_shards),
            "part");
  EXPECT_EQ(shard, 1);
  EXPECT_EQ(num_shards, 2);
  EXPECT_EQ(file::ShardedBasenameWithNumShards("/a/b/part-1-of-2", &shard, &num_shards),
            "part-1-of-2");
  EXPECT_EQ(shard, 0);
  EXPECT_EQ(num_shards, 0);
  EXPECT_EQ(file::ShardedBasename("/a/part-00001-of-99999999999"), "part-00001-of-99999999999");
}

TEST(ShardedFilenameTest, Generating) {
  EXPECT_EQ(file::GenerateShardedFilename("data", 3, 10), "data-00003-of-00010");
  EXPECT_EQ(file::GenerateShardedFilename("data", 3, 100000), "data-000003-of-100000");
  EXPECT_EQ(file::GenerateShardedFilename("data", 3, 10, "_s", "txt"), "data-00003-of-00010_s.txt");
  EXPECT_EQ(file::GenerateShardedFilename("data", 3, 10, "txt"), "data-00003-of-00010.txt");
  EXPECT_EQ(file::GenerateShardedFilename("data", 3, 1000000000), "");
  EXPECT_THAT(file::GenerateShardedFilenames("d", 2, "x"),
              ElementsAre("d-00000-of-00002.x", "d-00001-of-00002.x"));
  EXPECT_TRUE(file::GenerateShardedFilenames("d", 0).empty());
  EXPECT_TRUE(file::GenerateShardedFilenames("d", 1000000000).empty());

  std::vector<std::string> names = {"old"};
  EXPECT_TRUE(file::GenerateShardedFilenames("data@3", &names, file::Defaults()));
  EXPECT_THAT(names,
              ElementsAre("data-00000-of-00003", "data-00001-of-00003", "data-00002-of-00003"));
  names = {"old"};
  EXPECT_FALSE(file::GenerateShardedFilenames("/memfile/nothing@*", &names, file::Defaults()));
  EXPECT_THAT(names, ElementsAre("old"));
}

TEST(ShardedFilePatternTest, Patterns) {
  EXPECT_EQ(file::GenerateShardedFilePattern("data", 10, "txt", file::Defaults()),
            R"(data-?????-of-00010.txt)");
  EXPECT_EQ(file::GenerateShardedFilePattern("data", 123456, "txt", file::Defaults()),
            R"(data-?????*-of-123456.txt)");
  EXPECT_EQ(file::GenerateShardedFilePattern("/memfile/none", 0, "_s", "txt", file::Defaults()),
            R"(/memfile/none-?????*-of-?????*_s.txt)");
  EXPECT_EQ(file::NormalizeToShardedFilePattern("data@10.txt", file::Defaults()),
            R"(data-?????-of-00010.txt)");
  EXPECT_EQ(file::NormalizeToShardedFilePattern("plain.txt", file::Defaults()), "plain.txt");
}

TEST(DetectNumberOfShardsTest, FromFilesOnDisk) {
  MemFiles files({"/memfile/shards/data-00000-of-00004", "/memfile/shards/data-00001-of-00004",
                  "/memfile/shards/other-00000-of-00009"});
  absl::StatusOr<file::ParsedShardedFileSpec> spec =
      file::ParseShardedFileSpecAllowSuffix("/memfile/shards/data@*", file::Defaults());
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(spec->num_shards, 4);
  EXPECT_EQ(file::GenerateShardedFilePattern(
                *file::ParseShardedFileSpecPure("/memfile/shards/data@*"), file::Defaults()),
            R"(/memfile/shards/data-?????-of-00004)");

  spec = file::ParseShardedFileSpecAllowSuffix("/memfile/shards/none@*", file::Defaults());
  ASSERT_TRUE(spec.ok());
  EXPECT_FALSE(spec->num_shards.has_value());
  std::string basename;
  int num_shards = -1;
  EXPECT_FALSE(file::ParseShardedFileSpec("/memfile/shards/none@*", &basename, &num_shards,
                                          file::Defaults()));
  EXPECT_EQ(num_shards, -1);
}

TEST(DetectNumberOfShardsTest, AmbiguousAndSkippedSets) {
  MemFiles files({"/memfile/detect/x-00000-of-00002", "/memfile/detect/x-00000-of-00003",
                  "/memfile/detect/y-000000-of-00002", "/memfile/detect/z-00000-of-00007_t.gz"});
  ExpectStatus(file::DetectNumberOfShards("/memfile/detect/x", "", "", file::Defaults()).status(),
               absl::StatusCode::kInvalidArgument, "Multiple matched paths");
  ExpectStatus(file::DetectNumberOfShards("/memfile/detect/y", "", "", file::Defaults()).status(),
               absl::StatusCode::kInvalidArgument, "No matched path contained the shard count.");
  int num_shards = 0;
  EXPECT_TRUE(
      file::DetectNumberOfShards("/memfile//detect/z", "_t", ".gz", &num_shards, file::Defaults()));
  EXPECT_EQ(num_shards, 7);
  EXPECT_FALSE(file::DetectNumberOfShards("/memfile/detect/z", "_other", ".gz", &num_shards,
                                          file::Defaults()));
  // The listing's own failure.
  EXPECT_EQ(file::DetectNumberOfShards("/quob/x", "", "", file::Defaults()).status().code(),
            absl::StatusCode::kInvalidArgument);
}

}  // namespace
